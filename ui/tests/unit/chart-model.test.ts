import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { normaliseChart, parseDateTime, shiftToNow, type Chart } from '../../src/view/chart-model';
import { trayLines, trayTitle } from '../../src/view/tray-lines';

// The sample the application carries for its Demo instance.
const sampleText = fs.readFileSync(
  path.join(__dirname, '../../../chart/tests/sample_chart.json'),
  'utf8',
);
const sample = () => JSON.parse(sampleText) as Record<string, any>;

function drawn(raw: unknown): Chart {
  const result = normaliseChart(raw);
  if ('error' in result) throw new Error(result.error);
  return result.chart;
}

function refusal(raw: unknown): string {
  const result = normaliseChart(raw);
  if (!('error' in result)) throw new Error('the chart was drawn');
  return result.error;
}

describe('date-time', () => {
  it.each([
    ['2026-07-29T14:37:00Z', Date.UTC(2026, 6, 29, 14, 37)],
    ['2026-07-29t14:37:00z', Date.UTC(2026, 6, 29, 14, 37)],
    ['2026-07-29 14:37:00Z', Date.UTC(2026, 6, 29, 14, 37)],
    ['2026-07-29T16:37:00+02:00', Date.UTC(2026, 6, 29, 14, 37)],
    ['2026-07-29T14:07:00-00:30', Date.UTC(2026, 6, 29, 14, 37)],
    ['2026-07-29T14:37:00.250Z', Date.UTC(2026, 6, 29, 14, 37, 0, 250)],
    ['2024-02-29T00:00:00Z', Date.UTC(2024, 1, 29)],
    ['0099-01-01T00:00:00Z', -59042995200000],
    // Year 0 is a leap year (divisible by 400); read as 1900 it would not be.
    ['0000-02-29T00:00:00Z', -62162121600000],
  ])('%s', (text, instant) => expect(parseDateTime(text)).toBe(instant));

  it.each([
    '',
    'yesterday',
    '2026-07-29',
    '2026-07-29T14:37Z',
    '2026-07-29T14:37:00',
    '2026-13-01T00:00:00Z',
    '2025-02-29T00:00:00Z',
    '1900-02-29T00:00:00Z',
    '2026-07-29T24:00:00Z',
    '2026-07-29T14:60:00Z',
    '2026-07-29T14:37:00+0200',
    ' 2026-07-29T14:37:00Z',
    '2026-07-29T14:37:00Z trailing',
  ])('refuses %j', (text) => expect(parseDateTime(text)).toBeNull());
});

describe('normalising', () => {
  it('reads the sample with its instants', () => {
    const chart = drawn(sample());
    expect(chart.generatedAt).toBe(Date.UTC(2026, 6, 29, 14, 37));
    expect(chart.nextRunAt).toBe(Date.UTC(2026, 6, 29, 15, 37));
    expect(chart.runsRecorded).toBe(268);
    expect(chart.totals).toEqual([
      { label: '30-day downloads', value: 5330 },
      { label: 'packages', value: 8 },
      { label: 'sources', value: 5 },
    ]);
    expect(chart.groups.map((g) => [g.source, g.live])).toEqual([
      ['npm', true],
      ['PyPI', false],
      ['Docker Hub', true],
      ['crates.io', true],
      ['Homebrew', true],
    ]);
    expect(chart.groups[1]!.readings[0]!.heldSince).toBe(Date.UTC(2026, 6, 29, 10, 37));
  });

  it('shifts the Demo so that its last run is now, keeping the distances', () => {
    const now = Date.UTC(2031, 0, 2, 3, 4, 5, 678);
    const chart = shiftToNow(drawn(sample()), now);
    expect(chart.generatedAt).toBe(now);
    expect(chart.nextRunAt).toBe(now + 3_600_000);
    expect(chart.groups.map((g) => g.answeredAt)).toEqual([
      now,
      now - 4 * 3_600_000,
      now,
      now,
      now,
    ]);
    expect(chart.groups[1]!.readings[0]!.heldSince).toBe(now - 4 * 3_600_000);
    expect(chart.groups[0]!.readings[0]!.heldSince).toBeNull();
    expect(trayLines(chart, now + 30_000)).toEqual([
      { package: 'acme-cli', value: '4,127', trail: '+617' },
      { package: 'acme-sdk', value: '892', trail: '+62' },
      { package: 'acme-web', value: 'no data', trail: '—' },
      { package: 'acme-core', value: 'awaiting', trail: '—' },
      { package: 'acme-py', value: '311', trail: 'held 4h' },
      { package: 'acme/runner', value: '2,206', trail: '+48' },
      { package: 'acme-rs', value: '3,418', trail: '+127' },
      { package: 'acme', value: '264', trail: '+19' },
    ]);
  });

  it('keeps a missing or null time as none and reads loose members leniently', () => {
    const raw = sample();
    raw.instance.next_run_at = null;
    delete raw.instance.runs_recorded;
    delete raw.totals;
    delete raw.groups[0].answered_at;
    raw.groups[0].readings[0].series = [1, 'x', null, 3];
    raw.groups[0].readings[0].value = '4127';
    delete raw.groups[0].readings[1].delta;
    const chart = drawn(raw);
    expect(chart.nextRunAt).toBeNull();
    expect(chart.runsRecorded).toBeNull();
    expect(chart.totals).toEqual([]);
    expect(chart.groups[0]!.answeredAt).toBeNull();
    expect(chart.groups[0]!.readings[0]!.series).toEqual([1, 3]);
    expect(chart.groups[0]!.readings[0]!.value).toBeNull();
    expect(chart.groups[0]!.readings[1]!.delta).toBeNull();
  });

  const broken: [string, (raw: Record<string, any>) => unknown, string][] = [
    ['a top-level array', () => [], 'it is not a JSON object.'],
    [
      'no instance',
      (r) => {
        delete r.instance;
        return r;
      },
      'it has no instance object.',
    ],
    [
      'an instance that is text',
      (r) => {
        r.instance = 'x';
        return r;
      },
      'it has no instance object.',
    ],
    [
      'no generated_at',
      (r) => {
        delete r.instance.generated_at;
        return r;
      },
      'it does not say when it was generated (instance.generated_at is missing).',
    ],
    [
      'a null generated_at',
      (r) => {
        r.instance.generated_at = null;
        return r;
      },
      'it does not say when it was generated (instance.generated_at is missing).',
    ],
    [
      'a generated_at that is no date',
      (r) => {
        r.instance.generated_at = 'soon';
        return r;
      },
      'instance.generated_at is not a valid date-time (“soon”).',
    ],
    [
      'a numeric generated_at',
      (r) => {
        r.instance.generated_at = 1785335820;
        return r;
      },
      'instance.generated_at is not a date-time.',
    ],
    [
      'a bad next_run_at',
      (r) => {
        r.instance.next_run_at = '2026-07-29';
        return r;
      },
      'instance.next_run_at is not a valid date-time (“2026-07-29”).',
    ],
    [
      'no groups',
      (r) => {
        delete r.groups;
        return r;
      },
      'it has no groups list.',
    ],
    [
      'groups that are an object',
      (r) => {
        r.groups = {};
        return r;
      },
      'it has no groups list.',
    ],
    [
      'a group without readings',
      (r) => {
        delete r.groups[1].readings;
        return r;
      },
      'group 2 (“PyPI”) has no readings list.',
    ],
    [
      'a group that is null',
      (r) => {
        r.groups[2] = null;
        return r;
      },
      'group 3 is not an object.',
    ],
    [
      'a bad answered_at',
      (r) => {
        r.groups[0].answered_at = 'noon';
        return r;
      },
      'the answered_at of group 1 (“npm”) is not a valid date-time (“noon”).',
    ],
    [
      'a bad held_since',
      (r) => {
        r.groups[1].readings[0].held_since = '2026-07-29T10:37:00';
        return r;
      },
      'the held_since of “acme-py” is not a valid date-time (“2026-07-29T10:37:00”).',
    ],
    [
      'a reading that is a number',
      (r) => {
        r.groups[0].readings[2] = 7;
        return r;
      },
      'reading 3 of group 1 (“npm”) is not an object.',
    ],
    [
      'a long bad time',
      (r) => {
        r.instance.generated_at = 'x'.repeat(100);
        return r;
      },
      `instance.generated_at is not a valid date-time (“${'x'.repeat(40)}…”).`,
    ],
  ];
  it.each(broken)('refuses %s', (_, breakIt, reason) =>
    expect(refusal(breakIt(sample()))).toBe('This chart cannot be drawn: ' + reason),
  );
});

describe('tray title', () => {
  it('names the instance and the last run, or says there is no chart', () => {
    const chart = drawn(sample());
    const local = new Date(chart.generatedAt);
    const hhmm = `${String(local.getHours()).padStart(2, '0')}:${String(local.getMinutes()).padStart(2, '0')}`;
    expect(trayTitle('Demo', chart)).toBe(`Demo · last run ${hhmm}`);
    expect(trayTitle('Demo', null)).toBe('Demo · no chart yet');
    expect(trayLines(null, 0)).toEqual([]);
  });
});
