import { describe, expect, it } from 'vitest';
import type { Reading } from '../../src/view/chart-model';
import {
  clockTime,
  detailLine,
  formatAge,
  formatCount,
  formatDelta,
  nextRunText,
  noGroupsDetail,
  relativePhrase,
  runsText,
  trailOf,
  valueText,
} from '../../src/view/format';

const reading = (over: Partial<Reading>): Reading => ({
  package: 'acme-cli',
  metric: '30-day downloads',
  state: 'live',
  value: 4127,
  delta: 617,
  series: [],
  heldSince: null,
  note: null,
  totalDownloads: null,
  quarterInstalls: null,
  ...over,
});

describe('count', () => {
  it.each([
    [0, '0'],
    [7, '7'],
    [999, '999'],
    [1000, '1,000'],
    [12640, '12,640'],
    [1234567, '1,234,567'],
    [4127.5, '4,128'],
    [4127.49, '4,127'],
    [0.5, '1'],
    [-0.5, '0'],
    [-0.4, '0'],
    [-2.5, '-2'],
    [-1234.6, '-1,235'],
    [1e21, '1,000,000,000,000,000,000,000'],
  ])('%s gives %s', (n, text) => expect(formatCount(n)).toBe(text));
});

describe('delta', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    [0, '—'],
    [0.4, '—'],
    [-0.5, '—'],
    [-0.6, '\u22121'],
    [617, '+617'],
    [1204, '+1,204'],
    [0.5, '+1'],
    [-48, '\u221248'],
    [-1030, '\u22121,030'],
  ])('%s gives %s', (d, text) => {
    expect(formatDelta(d)).toBe(text);
    expect(formatDelta(d)).not.toContain('-');
  });
});

describe('age and relative phrase', () => {
  const now = Date.UTC(2026, 6, 29, 14, 37);
  it.each([
    [0, '0s'],
    [59_999, '59s'],
    [60_000, '1m'],
    [3_599_999, '59m'],
    [3_600_000, '1h'],
    [86_399_999, '23h'],
    [86_400_000, '1d'],
    [40 * 86_400_000 + 5, '40d'],
    [-5_000, '0s'],
  ])('%s ms old is %s', (ms, text) => expect(formatAge(now - ms, now)).toBe(text));

  it.each([
    [now, 'in 0s'],
    [now + 42 * 60_000, 'in 42m'],
    [now + 42 * 60_000 - 1, 'in 41m'],
    [now - 3 * 60_000, '3m ago'],
    [now - 1, '0s ago'],
    [now + 2 * 86_400_000, 'in 2d'],
  ])('%s is %s', (t, text) => expect(relativePhrase(t, now)).toBe(text));

  it('phrases the footer and the empty state', () => {
    expect(nextRunText(null, now)).toBe('');
    expect(nextRunText(now + 42 * 60_000, now)).toBe('next run in 42m');
    expect(nextRunText(now - 3 * 60_000, now)).toBe('next run 3m ago');
    expect(noGroupsDetail(5, now + 60_000, now)).toBe('Add a package to start.');
    expect(noGroupsDetail(0, now + 12 * 60_000, now)).toBe('First run in 12m.');
    expect(noGroupsDetail(null, now - 3 * 60_000, now)).toBe('First run 3m ago.');
    expect(noGroupsDetail(null, null, now)).toBe('Waiting for the first run.');
  });
});

describe('clock time', () => {
  it.each([
    [14, 37, '14:37'],
    [9, 5, '09:05'],
    [0, 30, '00:30'],
    [23, 59, '23:59'],
  ])('%i:%i local is %s', (h, m, text) =>
    expect(clockTime(new Date(2026, 6, 29, h, m, 59).getTime())).toBe(text),
  );
});

describe('run count', () => {
  it.each([
    [null, ''],
    [0, '0 runs on record'],
    [1, '1 run on record'],
    [268, '268 runs on record'],
    [1234, '1234 runs on record'],
  ])('%s gives "%s"', (runs, text) => expect(runsText(runs)).toBe(text));
});

describe('reading texts', () => {
  it.each([
    [{}, '30-day downloads'],
    [{ metric: '90-day downloads', totalDownloads: 12640 }, '90-day downloads · 12,640 all time'],
    [{ metric: '30-day installs', quarterInstalls: 731 }, '30-day installs · 731 over 90 days'],
    [{ note: 'added this run' }, '30-day downloads · added this run'],
    [{ totalDownloads: 0, quarterInstalls: 0, note: '' }, '30-day downloads'],
    [
      { totalDownloads: 5, quarterInstalls: 6, note: 'n' },
      '30-day downloads · 5 all time · 6 over 90 days · n',
    ],
  ])('detail line %#', (over, text) => expect(detailLine(reading(over))).toBe(text));

  it.each([
    [{}, '4,127'],
    [{ state: 'awaiting', value: 5 }, 'awaiting'],
    [{ state: 'dead', value: 5 }, 'no data'],
    [{ value: null }, 'no data'],
    [{ state: 'held', value: 311 }, '311'],
    [{ state: 'mystery', value: 2206.5 }, '2,207'],
  ])('value text %#', (over, text) => expect(valueText(reading(over))).toBe(text));

  const now = Date.UTC(2026, 6, 29, 14, 37);
  it.each([
    [{}, 'delta', '+617'],
    [{ delta: null }, 'delta', '—'],
    [{ state: 'held', delta: null, heldSince: now - 4 * 3_600_000 }, 'held', 'held 4h'],
    [{ state: 'held', delta: -48, heldSince: null }, 'delta', '\u221248'],
    [{ state: 'live', heldSince: now - 60_000 }, 'delta', '+617'],
  ])('trail %#', (over, kind, text) => expect(trailOf(reading(over), now)).toEqual({ kind, text }));
});
