// The geometry of a sparkline: a 96 × 24 box with an inset of 2, the largest
// value at the top and the smallest at the bottom. Coordinates are computed
// exactly (every double is a binary fraction, so BigInt arithmetic holds it
// without error) and rounded half up to one decimal, so equal series always
// give byte-equal paths.

export const sparkWidth = 96;
export const sparkHeight = 24;
const inset = 2;
const drawWidth = sparkWidth - 2 * inset; // 92
const drawHeight = sparkHeight - 2 * inset; // 20

/** A finite double as an exact fraction whose denominator is a power of two. */
function exactFraction(x: number): { num: bigint; den: bigint } {
  let v = x;
  let den = 1n;
  // Doubling is exact and a finite non-integral double becomes integral
  // after at most 1074 doublings.
  while (!Number.isInteger(v)) {
    v *= 2;
    den *= 2n;
  }
  return { num: BigInt(v), den };
}

/** p / q (both positive) in tenths, rounded half up, written with one decimal. */
function tenths(p: bigint, q: bigint): string {
  const k = (2n * p + q) / (2n * q);
  return `${k / 10n}.${k % 10n}`;
}

// Integers up to this size keep every intermediate of the integer path
// below 2^53, where doubles are still exact.
const largestPlainInteger = 2 ** 40;

/** a / b (both non-negative integers) in tenths, rounded half up, with doubles. */
function plainTenths(p: number, q: number): string {
  const a = 2 * p + q;
  const b = 2 * q;
  const k = (a - (a % b)) / b;
  return `${Math.floor(k / 10)}.${k % 10}`;
}

function point(i: number, x: string, y: string): string {
  return `${i === 0 ? 'M' : 'L'}${x} ${y}`;
}

/**
 * The usual series, whole numbers of ordinary size: the same exact
 * arithmetic as below, in doubles, which hold every intermediate exactly.
 */
function integerPath(series: readonly number[]): string | null {
  for (const v of series) {
    if (!Number.isInteger(v) || Math.abs(v) > largestPlainInteger) return null;
  }
  const n = series.length;
  let max = series[0]!;
  let min = series[0]!;
  for (const v of series) {
    if (v > max) max = v;
    if (v < min) min = v;
  }
  const range = max - min;
  const xs = xCoordinates(n);
  let path = '';
  for (let i = 0; i < n; i++) {
    const y =
      range === 0
        ? plainTenths(10 * (inset + drawHeight), 1)
        : plainTenths(10 * inset * range + 10 * drawHeight * (max - series[i]!), range);
    path += (i === 0 ? 'M' : ' L') + xs[i] + ' ' + y;
  }
  return path;
}

// The x coordinates depend on the number of points alone; charts repeat a
// few lengths over and over.
const xCache = new Map<number, readonly string[]>();
const xCacheLimit = 64;

function xCoordinates(n: number): readonly string[] {
  let xs = xCache.get(n);
  if (xs === undefined) {
    const steps = n - 1;
    xs = Array.from({ length: n }, (_, i) =>
      plainTenths(10 * inset * steps + 10 * drawWidth * i, steps),
    );
    if (xCache.size >= xCacheLimit) xCache.clear();
    xCache.set(n, xs);
  }
  return xs;
}

/** The path through the points of a series of two or more values. */
export function sparklinePath(series: readonly number[]): string {
  const n = series.length;
  if (n < 2) return '';
  const plain = integerPath(series);
  if (plain !== null) return plain;
  const fractions = series.map(exactFraction);
  // Bring every value over one common denominator, the largest power of two.
  const den = fractions.reduce((d, f) => (f.den > d ? f.den : d), 1n);
  const values = fractions.map((f) => f.num * (den / f.den));
  const max = values.reduce((a, b) => (b > a ? b : a));
  const min = values.reduce((a, b) => (b < a ? b : a));
  const range = max - min;
  const steps = BigInt(n - 1);
  const points = values.map((v, i) => {
    // x = 2 + 92·i/(n−1); y = 2 + 20·(max − v)/range, or the bottom line
    // when the series is flat. Both in tenths: 10·x = (20·(n−1) + 920·i)/(n−1).
    const x = tenths(BigInt(10 * inset) * steps + BigInt(10 * drawWidth * i), steps);
    const y =
      range === 0n
        ? tenths(BigInt(10 * (inset + drawHeight)), 1n)
        : tenths(BigInt(10 * inset) * range + BigInt(10 * drawHeight) * (max - v), range);
    return point(i, x, y);
  });
  return points.join(' ');
}

/** The accessible label: "5 readings, 1784 to 4127". */
export function sparklineLabel(series: readonly number[]): string {
  const min = series.reduce((a, b) => Math.min(a, b)) + 0;
  const max = series.reduce((a, b) => Math.max(a, b)) + 0;
  return `${series.length} readings, ${min} to ${max}`;
}
