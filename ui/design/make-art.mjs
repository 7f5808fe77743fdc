// Draws Dorv's artwork from one geometry: the brand lockup (mark + wordmark,
// dark and light variants) for the page, the tray icon and its symbolic
// variant, and the application icons. The wordmark is Geist Medium outlined
// to paths, so nothing needs the font to draw it.
//
//   node design/make-art.mjs      (from ui/, after npm ci; needs rsvg-convert)
//
// Writes SVG sources and PNG renderings; both are committed.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import opentype from 'opentype.js';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const repoDir = path.resolve(uiDir, '..');
const fontFile = path.join(uiDir, 'node_modules/geist/dist/fonts/geist-sans/Geist-Medium.ttf');

const ink = { dark: '#F1EFE9', light: '#141311' };
const accent = '#A29A8C';
const tile = { fill: '#16161C', edge: '#33333C' };

// Lockup geometry, in font units of a 1000-unit em (the wordmark is set at
// 1000 units, so the cap height is the font's own).
const lockupBox = { x: 0, y: -1115, width: 3399, height: 1140 };
const markHeightPerCap = 1.55;
const gapPerMark = 0.3;
const sideMargin = 13;

const fmt = (n) => (Math.round(n * 10) / 10).toString();

// A rectangle with rounded corners as path data (clockwise).
function roundedRect(x, y, w, h, r) {
  r = Math.min(r, w / 2, h / 2);
  return [
    `M${fmt(x + r)} ${fmt(y)}`,
    `H${fmt(x + w - r)}`,
    `A${fmt(r)} ${fmt(r)} 0 0 1 ${fmt(x + w)} ${fmt(y + r)}`,
    `V${fmt(y + h - r)}`,
    `A${fmt(r)} ${fmt(r)} 0 0 1 ${fmt(x + w - r)} ${fmt(y + h)}`,
    `H${fmt(x + r)}`,
    `A${fmt(r)} ${fmt(r)} 0 0 1 ${fmt(x)} ${fmt(y + h - r)}`,
    `V${fmt(y + r)}`,
    `A${fmt(r)} ${fmt(r)} 0 0 1 ${fmt(x + r)} ${fmt(y)}`,
    'Z',
  ].join('');
}

// The mark: three bars rising left to right on a common baseline, read as a
// chart of adoption. The first, oldest bar is the accent; the other two carry
// the main ink. Proportions are relative to the mark's box (w × h).
const barHeights = [0.46, 0.73, 1.0];
const barWidthPerBox = 0.262;
const barRadiusPerWidth = 0.26;

function markBars(x, baseline, w, h) {
  const barW = w * barWidthPerBox;
  const gap = (w - 3 * barW) / 2;
  const r = barW * barRadiusPerWidth;
  return barHeights.map((k, i) =>
    roundedRect(x + i * (barW + gap), baseline - h * k, barW, h * k, r),
  );
}

function svgDocument(viewBox, width, height, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${viewBox}" width="${width}" height="${height}">${body}</svg>\n`;
}

function lockups() {
  const buffer = fs.readFileSync(fontFile);
  const font = opentype.parse(
    buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.byteLength),
  );
  const capHeight = font.tables.os2.sCapHeight;
  const markH = markHeightPerCap * capHeight;
  const gap = gapPerMark * markH;

  const probe = font.getPath('Dorv', 0, 0, font.unitsPerEm).getBoundingBox();
  const inkWidth = probe.x2 - probe.x1;
  const markW = lockupBox.width - 2 * sideMargin - gap - inkWidth;
  const markX = lockupBox.x + sideMargin;
  const wordX = markX + markW + gap - probe.x1;
  if (markH > -lockupBox.y || probe.y2 > lockupBox.y + lockupBox.height) {
    throw new Error('the lockup does not fit its viewBox');
  }

  const word = font.getPath('Dorv', wordX, 0, font.unitsPerEm).toPathData(1);
  const [first, ...rest] = markBars(markX, 0, markW, markH);
  const box = `${lockupBox.x} ${lockupBox.y} ${lockupBox.width} ${lockupBox.height}`;
  const out = {};
  for (const variant of ['dark', 'light']) {
    out[variant] = svgDocument(
      box,
      lockupBox.width,
      lockupBox.height,
      `<path fill="${accent}" d="${first}"/><path fill="${ink[variant]}" d="${rest.join('')}${word}"/>`,
    );
  }
  console.log(
    `lockup: cap ${capHeight}, mark ${fmt(markW)} x ${fmt(markH)}, gap ${fmt(gap)}, wordmark ink ${inkWidth}`,
  );
  return out;
}

// A dark rounded tile with the mark in light ink, centred optically (the
// bars sit a little below the middle, as a chart's baseline would).
function tileIcon(size, { inset, radius, markHeight, edge, symbolic }) {
  const markW = markHeight * 0.86;
  const x = (size - markW) / 2;
  const baseline = size / 2 + markHeight / 2;
  const [first, ...rest] = markBars(x, baseline, markW, markHeight);
  if (symbolic) {
    // One colour with alpha, drawn without a tile, the way symbolic icons are.
    return svgDocument(
      `0 0 ${size} ${size}`,
      size,
      size,
      `<path fill="#BEBEBE" d="${first}${rest.join('')}"/>`,
    );
  }
  const body = [
    `<path fill="${tile.fill}" d="${roundedRect(inset, inset, size - 2 * inset, size - 2 * inset, radius)}"/>`,
    edge
      ? `<path fill="none" stroke="${tile.edge}" stroke-width="${edge}" d="${roundedRect(inset + edge / 2, inset + edge / 2, size - 2 * inset - edge, size - 2 * inset - edge, radius - edge / 2)}"/>`
      : '',
    `<path fill="${accent}" d="${first}"/>`,
    `<path fill="${ink.dark}" d="${rest.join('')}"/>`,
  ];
  return svgDocument(`0 0 ${size} ${size}`, size, size, body.join(''));
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  console.log(`wrote ${path.relative(repoDir, file)}`);
}

function rasterise(svgFile, pngFile, size) {
  execFileSync('rsvg-convert', [
    '-w',
    String(size),
    '-h',
    String(size),
    '-f',
    'png',
    '-o',
    pngFile,
    svgFile,
  ]);
  console.log(`wrote ${path.relative(repoDir, pngFile)} (${size} px)`);
}

const lockup = lockups();
write(path.join(uiDir, 'src/brand/lockup-dark.svg'), lockup.dark);
write(path.join(uiDir, 'src/brand/lockup-light.svg'), lockup.light);

// Tray: a full-bleed tile (the panel scales it to ~22 px, so no margin).
const trayDir = path.join(repoDir, 'tray/icons');
const traySvg = path.join(trayDir, 'dorv-tray.svg');
const traySymbolicSvg = path.join(trayDir, 'dorv-tray-symbolic.svg');
write(traySvg, tileIcon(64, { inset: 0, radius: 14, markHeight: 38, edge: 0 }));
write(traySymbolicSvg, tileIcon(64, { inset: 0, radius: 0, markHeight: 52, symbolic: true }));
rasterise(traySvg, path.join(trayDir, 'dorv-tray.png'), 64);
rasterise(traySymbolicSvg, path.join(trayDir, 'dorv-tray-symbolic.png'), 64);

// Application icon: the tile inside the usual icon margin, with a faint edge
// so it holds on dark desktops.
const appDir = path.join(repoDir, 'app/icons');
const appSvg = path.join(appDir, 'dorv.svg');
write(appSvg, tileIcon(256, { inset: 16, radius: 50, markHeight: 132, edge: 2 }));
for (const size of [32, 128, 256]) rasterise(appSvg, path.join(appDir, `dorv-${size}.png`), size);
