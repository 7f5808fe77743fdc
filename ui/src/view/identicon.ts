// The identity mark: a 5 × 5 grid, mirrored about its middle column, worked
// out from a 32-bit FNV-1a hash of the instance's address, so instances can
// be told apart at a glance and the same address always looks the same.

export interface Cell {
  x: number;
  y: number;
  strong: boolean;
}

const fnvOffsetBasis = 0x811c9dc5;
const fnvPrime = 16777619;

/** 32-bit FNV-1a over the UTF-16 code units of the text (not its UTF-8 bytes). */
export function fnv1a(text: string): number {
  let h = fnvOffsetBasis;
  for (let i = 0; i < text.length; i++) {
    h = Math.imul(h ^ text.charCodeAt(i), fnvPrime) >>> 0;
  }
  return h;
}

function bit(h: number, index: number): boolean {
  return ((h >>> index) & 1) === 1;
}

/**
 * The on cells of the grid for a hash, column 0 rows 0 to 4 first, then
 * column 1, then column 2; a mirrored pair gives its left cell first.
 */
export function identiconCells(h: number): Cell[] {
  const cells: Cell[] = [];
  for (let i = 0; i < 3; i++) {
    for (let r = 0; r < 5; r++) {
      if (!bit(h, (5 * i + r) % 29)) continue;
      const strong = bit(h, (i + r) % 17);
      cells.push({ x: i, y: r, strong });
      if (i < 2) cells.push({ x: 4 - i, y: r, strong });
    }
  }
  return cells;
}

/** The seed of an instance's mark: its address, or its id when it has none. */
export function identiconSeed(instance: { url: string; id: string }): string {
  return instance.url !== '' ? instance.url : instance.id;
}
