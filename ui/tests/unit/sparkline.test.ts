import { describe, expect, it } from 'vitest';
import { sparklineLabel, sparklinePath } from '../../src/view/sparkline';

describe('sparkline path', () => {
  it.each([
    [[1784, 2103, 2890, 3510, 4127], 'M2.0 22.0 L25.0 19.3 L48.0 12.6 L71.0 7.3 L94.0 2.0'],
    [[5, 5, 5], 'M2.0 22.0 L48.0 22.0 L94.0 22.0'],
    [[3, 3], 'M2.0 22.0 L94.0 22.0'],
    [[0, 1], 'M2.0 22.0 L94.0 2.0'],
    [[288, 297, 305, 311, 311], 'M2.0 22.0 L25.0 14.2 L48.0 7.2 L71.0 2.0 L94.0 2.0'],
    // 2 + 20·(1 − 1/8) = 19.5 and 2 + 92/8 = 13.5 exactly: halves go up.
    [
      [0, 1, 8, 8, 8, 8, 8, 8, 8],
      'M2.0 22.0 L13.5 19.5 L25.0 2.0 L36.5 2.0 L48.0 2.0 L59.5 2.0 L71.0 2.0 L82.5 2.0 L94.0 2.0',
    ],
    // 2 + 20·(1 − 0.0625) = 20.75 → 20.8: fractions are taken exactly, and
    // 0.0125 lies a hair above its decimal, so 21.75 − ε → 21.7.
    [[0, 0.0625, 1], 'M2.0 22.0 L48.0 20.8 L94.0 2.0'],
    [[0, 0.0125, 1], 'M2.0 22.0 L48.0 21.7 L94.0 2.0'],
    [[-10, 10], 'M2.0 22.0 L94.0 2.0'],
  ])('%j', (series, path) => expect(sparklinePath(series)).toBe(path));

  it('rounds an exact half up where floating point would land below it', () => {
    // 2 + 20·(1 − 7/16) = 13.25: y is 13.3; x of point 1 of 17 is 2 + 92/16 = 7.75 → 7.8.
    const series = [0, 7, ...Array(15).fill(16)];
    const path = sparklinePath(series);
    expect(path.startsWith('M2.0 22.0 L7.8 13.3 ')).toBe(true);
  });

  it('draws nothing under two points', () => {
    expect(sparklinePath([])).toBe('');
    expect(sparklinePath([5])).toBe('');
  });
});

describe('sparkline label', () => {
  it.each([
    [[1784, 2103, 2890, 3510, 4127], '5 readings, 1784 to 4127'],
    [[5, 5], '2 readings, 5 to 5'],
    [[12640, -3, 1.5], '3 readings, -3 to 12640'],
  ])('%j', (series, label) => expect(sparklineLabel(series)).toBe(label));
});

describe('sparkline arithmetic', () => {
  it('gives the same path for whole numbers of any size as the exact fraction path', () => {
    // Past 2^40 the exact BigInt path takes over; both must agree on the rounding.
    const big = 2 ** 41;
    expect(sparklinePath([big, big + 7, big + 16])).toBe(sparklinePath([0, 7, 16]));
    expect(sparklinePath([0, 7, 16])).toBe('M2.0 22.0 L48.0 13.3 L94.0 2.0');
    let seed = 7;
    const random = () => (seed = (seed * 48271) % 2147483647);
    for (let round = 0; round < 200; round++) {
      const series = Array.from({ length: 2 + (random() % 30) }, () => random() % 100000);
      // Shifting by a half keeps every difference and forces the fraction path.
      expect(sparklinePath(series.map((v) => v + 0.5))).toBe(sparklinePath(series));
    }
  });
});
