// Every number, age and clock time the window and the tray show. Both take
// their texts from here, so they never disagree.

import type { Instant, Reading } from './chart-model';

export const emDash = '\u2014';
const minusSign = '\u2212';
const middleDot = ' \u00b7 ';

/** Rounds to the nearest integer, a half going up (towards positive infinity). */
function roundHalfUp(n: number): number {
  // Math.round is exactly this rounding; adding 0 turns -0 into 0.
  return Math.round(n) + 0;
}

function groupDigits(integer: number): string {
  const magnitude = Math.abs(integer);
  // String writes integers below 1e21 in full; BigInt writes every integral
  // double in full, where String would switch to exponent form.
  const digits = magnitude < 1e21 ? String(magnitude) : BigInt(magnitude).toString();
  let grouped = digits;
  if (digits.length > 3) {
    const head = digits.length % 3 || 3;
    grouped = digits.slice(0, head);
    for (let i = head; i < digits.length; i += 3) grouped += ',' + digits.slice(i, i + 3);
  }
  return integer < 0 ? '-' + grouped : grouped;
}

/** A count: rounded half up, digits grouped in threes with commas (12,640). */
export function formatCount(n: number): string {
  return groupDigits(roundHalfUp(n));
}

/** A change: +617, −48 (U+2212), or an em dash for none and for zero. */
export function formatDelta(delta: number | null | undefined): string {
  if (delta === null || delta === undefined) return emDash;
  const r = roundHalfUp(delta);
  if (r === 0) return emDash;
  return r > 0 ? '+' + groupDigits(r) : minusSign + groupDigits(-r);
}

/** A duration in seconds as its largest whole unit: 59s, 4m, 3h, 2d. */
export function formatDuration(seconds: number): string {
  const s = Math.max(0, seconds);
  if (s < 60) return `${Math.floor(s)}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  if (s < 86400) return `${Math.floor(s / 3600)}h`;
  return `${Math.floor(s / 86400)}d`;
}

/** The age of an instant at `now`; never negative. */
export function formatAge(instant: Instant, now: Instant): string {
  return formatDuration((now - instant) / 1000);
}

/** "in 42m" for an instant at or after now, "3m ago" for one before it. */
export function relativePhrase(instant: Instant, now: Instant): string {
  return instant >= now
    ? 'in ' + formatDuration((instant - now) / 1000)
    : formatAge(instant, now) + ' ago';
}

let clockFormat: Intl.DateTimeFormat | null = null;

/**
 * Forgets the clock format, so that the next clock time is written in the
 * time zone in force then: a laptop that travels changes zone while the page
 * runs. Each render calls this once before it writes any time.
 */
export function startClock(): void {
  clockFormat = null;
}

/**
 * Writes one clock time ahead of the first render. The page's first clock
 * format costs several milliseconds (the locale's data is loaded then); made
 * while the page waits for an answer, it no longer holds up that render.
 */
export function warmClock(): void {
  clockTime(0);
}

/** Local hour and minute on a 24-hour clock, two digits each (09:05). */
export function clockTime(instant: Instant): string {
  clockFormat ??= new Intl.DateTimeFormat(undefined, {
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  });
  return clockFormat.format(instant);
}

/** The line under a package name: metric, all-time and 90-day counts, note. */
export function detailLine(r: Reading): string {
  const parts = [r.metric];
  if (r.totalDownloads !== null && r.totalDownloads !== 0) {
    parts.push(formatCount(r.totalDownloads) + ' all time');
  }
  if (r.quarterInstalls !== null && r.quarterInstalls !== 0) {
    parts.push(formatCount(r.quarterInstalls) + ' over 90 days');
  }
  if (r.note) parts.push(r.note);
  return parts.join(middleDot);
}

/** The reading as the row and the tray show it. */
export function valueText(r: Reading): string {
  if (r.state === 'awaiting') return 'awaiting';
  if (r.state === 'dead' || r.value === null) return 'no data';
  return formatCount(r.value);
}

export type Trail = { kind: 'held'; text: string } | { kind: 'delta'; text: string };

/** What follows the value: a held tag for a held reading that says since when, else the change. */
export function trailOf(r: Reading, now: Instant): Trail {
  if (r.state === 'held' && r.heldSince !== null) {
    return { kind: 'held', text: 'held ' + formatAge(r.heldSince, now) };
  }
  return { kind: 'delta', text: formatDelta(r.delta) };
}

/** "1 run on record", "1234 runs on record"; empty when unknown. */
export function runsText(runs: number | null): string {
  if (runs === null) return '';
  return `${runs} ${runs === 1 ? 'run' : 'runs'} on record`;
}

/** "next run in 42m" or "next run 3m ago"; empty when none is scheduled. */
export function nextRunText(next: Instant | null, now: Instant): string {
  return next === null ? '' : 'next run ' + relativePhrase(next, now);
}

/** The detail of the empty state of a chart without groups. */
export function noGroupsDetail(runs: number | null, next: Instant | null, now: Instant): string {
  if ((runs ?? 0) > 0) return 'Add a package to start.';
  if (next !== null) return `First run ${relativePhrase(next, now)}.`;
  return 'Waiting for the first run.';
}
