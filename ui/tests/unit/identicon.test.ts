import { describe, expect, it } from 'vitest';
import { fnv1a, identiconCells, identiconSeed } from '../../src/view/identicon';

const grid = (h: number) => identiconCells(h).map((c) => `${c.x},${c.y}${c.strong ? 'S' : 'w'}`);

describe('identicon', () => {
  it.each([
    ['', 0x811c9dc5],
    ['a', 0xe40c292c],
    ['demo', 0xaefd3536],
    ['foobar', 0xbf9cf968],
  ])('hashes %j', (seed, h) => expect(fnv1a(seed)).toBe(h));

  it('hashes UTF-16 code units, not UTF-8 bytes', () => {
    // é is one unit (0xE9), not the two bytes of its UTF-8 form; 😀 is two surrogate units.
    let h = 0x811c9dc5;
    for (const unit of [0xd83d, 0xde00]) h = Math.imul(h ^ unit, 16777619) >>> 0;
    expect(fnv1a('😀')).toBe(h);
    expect(fnv1a('é')).toBe(Math.imul(0x811c9dc5 ^ 0xe9, 16777619) >>> 0);
  });

  it('draws "demo" all strong', () => {
    expect(grid(fnv1a('demo'))).toEqual([
      '0,1S',
      '4,1S',
      '0,2S',
      '4,2S',
      '0,4S',
      '4,4S',
      '1,0S',
      '3,0S',
      '1,3S',
      '3,3S',
      '2,0S',
      '2,2S',
      '2,3S',
    ]);
  });

  it('draws "a" with weak and strong cells', () => {
    expect(grid(fnv1a('a'))).toEqual([
      '0,2S',
      '4,2S',
      '0,3S',
      '4,3S',
      '1,0w',
      '3,0w',
      '1,3w',
      '3,3w',
      '2,1S',
      '2,3S',
    ]);
  });

  it('seeds by address, or by id without one', () => {
    expect(identiconSeed({ url: '', id: 'demo' })).toBe('demo');
    expect(identiconSeed({ url: 'https://x/dorv.json', id: 'i1' })).toBe('https://x/dorv.json');
  });
});
