// Draws the chart into the page: totals, the card of groups and rows, the
// footer. Everything is rebuilt from scratch; every text from a chart goes in
// as text, never as markup.

import type { Chart, Group, Instant, Reading } from './chart-model';
import {
  clockTime,
  detailLine,
  emDash,
  formatCount,
  nextRunText,
  noGroupsDetail,
  runsText,
  trailOf,
  valueText,
} from './format';
import { sparkHeight, sparkWidth, sparklineLabel, sparklinePath } from './sparkline';

const svgNs = 'http://www.w3.org/2000/svg';

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (className) made.className = className;
  made.append(...children);
  return made;
}

export function renderTotals(totals: HTMLElement, chart: Chart | null): void {
  totals.replaceChildren(
    ...(chart?.totals ?? []).map((t) =>
      element(
        'div',
        'total',
        element('span', 'label', t.label),
        element('span', 'num', t.value === null ? emDash : formatCount(t.value)),
      ),
    ),
  );
}

function emptyState(title: string, detail: string): HTMLElement {
  return element(
    'div',
    'empty-state',
    element('div', 'empty-state__title', title),
    element('div', 'empty-state__detail', detail),
  );
}

function groupHeader(group: Group): HTMLElement {
  const dot = element('span', group.live ? 'live-dot' : 'live-dot is-idle');
  return element(
    'div',
    'chart-header',
    element('span', 'chart-header__title', dot, group.source),
    element('span', 'chart-header__meta', group.answeredAt === null ? '' : clockTime(group.answeredAt)),
  );
}

function sparkline(r: Reading): Element {
  if (r.series.length < 2) return element('span', 'sparkline sparkline--empty');
  const svg = document.createElementNS(svgNs, 'svg');
  svg.setAttribute('class', r.state === 'held' ? 'sparkline is-held' : 'sparkline');
  svg.setAttribute('width', String(sparkWidth));
  svg.setAttribute('height', String(sparkHeight));
  svg.setAttribute('viewBox', `0 0 ${sparkWidth} ${sparkHeight}`);
  svg.setAttribute('fill', 'none');
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', sparklineLabel(r.series));
  const path = document.createElementNS(svgNs, 'path');
  path.setAttribute('d', sparklinePath(r.series));
  path.setAttribute('stroke', 'currentColor');
  path.setAttribute('stroke-width', '1.5');
  path.setAttribute('stroke-linecap', 'round');
  path.setAttribute('stroke-linejoin', 'round');
  svg.append(path);
  return svg;
}

// A Map, not an object literal: a state such as "constructor" must not find
// anything inherited.
const stateClass = new Map([
  ['held', ' is-held'],
  ['awaiting', ' is-awaiting'],
  ['dead', ' is-dead'],
]);

function packageRow(r: Reading, now: Instant): HTMLElement {
  const trail = trailOf(r, now);
  const trailContent =
    trail.kind === 'held'
      ? element('span', 'stale-tag', trail.text)
      : element('span', trail.text === emDash ? 'delta is-flat' : 'delta', trail.text);
  const row = element(
    'div',
    'chart-row',
    element('span', 'chart-row__pkg', element('b', '', r.package), element('s', '', detailLine(r))),
    sparkline(r),
    element('span', 'reading reading--md' + (stateClass.get(r.state) ?? ''), valueText(r)),
    element('span', 'chart-row__trail', trailContent),
  );
  row.dataset.id = `${r.package}#${r.metric}`;
  return row;
}

export function renderCard(card: HTMLElement, chart: Chart | null, lastError: string | null, now: Instant): void {
  if (chart === null) {
    card.replaceChildren(emptyState('Nothing to show yet.', lastError ?? 'Add an instance to read its chart.'));
  } else if (chart.groups.length === 0) {
    card.replaceChildren(
      emptyState('No readings yet.', noGroupsDetail(chart.runsRecorded, chart.nextRunAt, now)),
    );
  } else {
    card.replaceChildren(
      ...chart.groups.flatMap((g) => [groupHeader(g), ...g.readings.map((r) => packageRow(r, now))]),
    );
  }
}

export function renderFooter(foot: HTMLElement, chart: Chart | null, now: Instant): void {
  if (chart === null) {
    foot.replaceChildren();
    return;
  }
  foot.replaceChildren(
    element('span', '', runsText(chart.runsRecorded)),
    element('span', '', nextRunText(chart.nextRunAt, now)),
  );
}

export function renderHeadMeta(meta: HTMLElement, chart: Chart | null): void {
  meta.textContent = chart === null ? '' : 'last run ' + clockTime(chart.generatedAt);
}

export function renderBanner(banner: HTMLElement, lastError: string | null): void {
  banner.hidden = lastError === null;
  banner.textContent = lastError ?? '';
}
