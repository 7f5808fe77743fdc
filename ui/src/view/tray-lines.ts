// The condensed copy of the chart that the tray menu shows: a title and one
// line per reading, in the same texts as the window.

import type { TrayLine } from '../types';
import type { Chart, Instant } from './chart-model';
import { clockTime, trailOf, valueText } from './format';

export function trayTitle(name: string, chart: Chart | null): string {
  return chart === null
    ? `${name} \u00b7 no chart yet`
    : `${name} \u00b7 last run ${clockTime(chart.generatedAt)}`;
}

export function trayLines(chart: Chart | null, now: Instant): TrayLine[] {
  if (chart === null) return [];
  return chart.groups.flatMap((g) =>
    g.readings.map((r) => ({
      package: r.package,
      value: valueText(r),
      trail: trailOf(r, now).text,
    })),
  );
}
