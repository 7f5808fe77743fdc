// The chart as the view draws it: the document an instance serves, checked
// for the members drawing needs, with every timestamp turned into an instant.
// Members the view does not read are dropped; members of the wrong type are
// read as absent, except the few without which nothing can be drawn.

/** Milliseconds since the Unix epoch. */
export type Instant = number;

/** Never changed once read: the card redraws a reading it has drawn before only for its age. */
export interface Reading {
  readonly package: string;
  readonly metric: string;
  /** "held", "awaiting" and "dead" are drawn specially; anything else as live. */
  readonly state: string;
  readonly value: number | null;
  readonly delta: number | null;
  readonly series: readonly number[];
  readonly heldSince: Instant | null;
  readonly note: string | null;
  readonly totalDownloads: number | null;
  readonly quarterInstalls: number | null;
}

export interface Group {
  source: string;
  live: boolean;
  answeredAt: Instant | null;
  readings: Reading[];
}

export interface Total {
  label: string;
  value: number | null;
}

export interface Chart {
  generatedAt: Instant;
  nextRunAt: Instant | null;
  runsRecorded: number | null;
  totals: Total[];
  groups: Group[];
}

export type Normalised = { chart: Chart } | { error: string };

// Longest piece of a chart's own text quoted back in a failure sentence.
const maxQuotedLength = 40;

const undrawable = 'This chart cannot be drawn: ';

class Undrawable extends Error {}

function fail(reason: string): never {
  throw new Undrawable(undrawable + reason);
}

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function quoted(text: string): string {
  const cut = text.length > maxQuotedLength ? text.slice(0, maxQuotedLength) + '…' : text;
  return `“${cut}”`;
}

/** A text member; numbers and booleans are shown as written, anything else as empty. */
function text(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

function optionalText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function number(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

const dateTimePattern =
  /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

/**
 * Reads an RFC 3339 date-time ("2026-07-29T14:37:00Z", with optional
 * fractions and a numeric offset) into an instant, or null when the text is
 * not one. Stricter than Date.parse, which accepts many other forms.
 */
export function parseDateTime(value: string): Instant | null {
  const m = dateTimePattern.exec(value);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  const hour = Number(m[4]);
  const minute = Number(m[5]);
  const second = Number(m[6]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 60) return null;
  let offsetMinutes = 0;
  if (m[9] !== undefined) {
    const offsetHours = Number(m[10]);
    const offsetMins = Number(m[11]);
    if (offsetHours > 23 || offsetMins > 59) return null;
    offsetMinutes = (m[9] === '-' ? -1 : 1) * (offsetHours * 60 + offsetMins);
  }
  const millis = m[7] === undefined ? 0 : Math.floor(Number(`0.${m[7]}`) * 1000);
  const utc = new Date(0);
  // setUTCFullYear keeps years 0 to 99 as written, which Date.UTC would not.
  utc.setUTCFullYear(year, month - 1, day);
  utc.setUTCHours(hour, minute, second, millis);
  return utc.getTime() - offsetMinutes * 60_000;
}

/** A timestamp member: null when absent or null, undefined when it is there but not a valid date-time. */
function instantOf(value: unknown): Instant | null | undefined {
  if (value === undefined || value === null) return null;
  return typeof value === 'string' ? (parseDateTime(value) ?? undefined) : undefined;
}

/** Refuses a timestamp member that instantOf could not read; `what` names it. */
function badTimestamp(what: string, value: unknown): never {
  if (typeof value !== 'string') fail(`${what} is not a date-time.`);
  fail(`${what} is not a valid date-time (${quoted(value)}).`);
}

/** A timestamp member: absent or null gives null; anything but a valid date-time fails. */
function timestamp(value: unknown, what: string): Instant | null {
  const instant = instantOf(value);
  return instant === undefined ? badTimestamp(what, value) : instant;
}

/** The finite numbers of a series, in order; anything but a list gives none. */
function seriesOf(value: unknown): number[] {
  const series: number[] = [];
  if (!Array.isArray(value)) return series;
  for (let i = 0; i < value.length; i++) {
    const v: unknown = value[i];
    if (typeof v === 'number' && Number.isFinite(v)) series.push(v);
  }
  return series;
}

function readingPlace(index: number, group: string): string {
  return `reading ${index + 1} of ${group}`;
}

// A chart holds thousands of readings: the texts that name one in a failure
// sentence are written only when it fails.
function readingOf(raw: unknown, index: number, group: string): Reading {
  if (!isObject(raw)) fail(`${readingPlace(index, group)} is not an object.`);
  const name = text(raw.package);
  const heldSince = instantOf(raw.held_since);
  if (heldSince === undefined) {
    badTimestamp(
      `the held_since of ${name ? quoted(name) : readingPlace(index, group)}`,
      raw.held_since,
    );
  }
  return {
    package: name,
    metric: text(raw.metric),
    state: text(raw.state),
    value: number(raw.value),
    delta: number(raw.delta),
    series: seriesOf(raw.series),
    heldSince,
    note: optionalText(raw.note),
    totalDownloads: number(raw.total_downloads),
    quarterInstalls: number(raw.quarter_installs),
  };
}

function groupOf(raw: unknown, index: number): Group {
  const where = `group ${index + 1}`;
  if (!isObject(raw)) fail(`${where} is not an object.`);
  const source = text(raw.source);
  const named = source ? `${where} (${quoted(source)})` : where;
  if (!Array.isArray(raw.readings)) fail(`${named} has no readings list.`);
  return {
    source,
    live: raw.state === 'live',
    answeredAt: timestamp(raw.answered_at, `the answered_at of ${named}`),
    readings: raw.readings.map((r, i) => readingOf(r, i, named)),
  };
}

function totalOf(raw: unknown): Total {
  if (!isObject(raw)) return { label: '', value: null };
  return { label: text(raw.label), value: number(raw.value) };
}

function chartOf(raw: unknown): Chart {
  if (!isObject(raw)) fail('it is not a JSON object.');
  const instance = raw.instance;
  if (!isObject(instance)) fail('it has no instance object.');
  if (instance.generated_at === undefined || instance.generated_at === null) {
    fail('it does not say when it was generated (instance.generated_at is missing).');
  }
  const generatedAt = timestamp(instance.generated_at, 'instance.generated_at') as Instant;
  const nextRunAt = timestamp(instance.next_run_at, 'instance.next_run_at');
  if (!Array.isArray(raw.groups)) fail('it has no groups list.');
  return {
    generatedAt,
    nextRunAt,
    runsRecorded: number(instance.runs_recorded),
    totals: Array.isArray(raw.totals) ? raw.totals.map(totalOf) : [],
    groups: raw.groups.map(groupOf),
  };
}

/**
 * Moves every time of the chart forward so that its last run is `now`; the
 * other times keep their distance to it. Used for the sample chart, which was
 * written at a fixed time.
 */
export function shiftToNow(chart: Chart, now: Instant): Chart {
  const offset = now - chart.generatedAt;
  const shift = (t: Instant | null) => (t === null ? null : t + offset);
  return {
    ...chart,
    generatedAt: now,
    nextRunAt: shift(chart.nextRunAt),
    groups: chart.groups.map((g) => ({
      ...g,
      answeredAt: shift(g.answeredAt),
      readings: g.readings.map((r) => ({ ...r, heldSince: shift(r.heldSince) })),
    })),
  };
}

/**
 * Checks a chart document and turns its timestamps into instants. A document
 * that cannot be drawn gives one sentence naming what is missing or wrong.
 */
export function normaliseChart(raw: unknown): Normalised {
  try {
    return { chart: chartOf(raw) };
  } catch (e) {
    if (e instanceof Undrawable) return { error: e.message };
    throw e;
  }
}
