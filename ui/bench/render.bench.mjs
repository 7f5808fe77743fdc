// Render benchmark of the chart view (run by hand, never as a test): the
// built page in Debian's Chromium with a fake bridge that serves a generated
// chart of 1,000 readings. Reports the median time of one render and the
// script heap after 100 and after 10,000 renders (garbage collected first).
//
//   node bench/render.bench.mjs [DIST_DIR]      (default: ui/dist)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const distDir = path.resolve(process.argv[2] ?? path.join(uiDir, 'dist'));
const readings = 1000;
const totalRenders = Number(process.env.RENDERS ?? 10_000);
const groups = 20;
const timedRenders = Number(process.env.TIMED ?? 200);

function generatedChart() {
  const at = new Date().toISOString();
  return {
    contract: 2,
    instance: { generated_at: at, next_run_at: at, runs_recorded: 1234 },
    totals: [{ label: '30-day downloads', value: 123456 }, { label: 'packages', value: readings }, { label: 'sources', value: groups }],
    groups: Array.from({ length: groups }, (_, g) => ({
      source: `source ${g}`, state: g % 3 ? 'live' : 'idle', answered_at: at,
      readings: Array.from({ length: readings / groups }, (_, r) => ({
        package: `package-${g}-${r}`, metric: '30-day downloads', state: ['live', 'held', 'awaiting', 'dead'][r % 4],
        value: 1000 + r * 37, delta: r - 20, series: Array.from({ length: 12 }, (_, i) => 1000 + i * r),
        held_since: r % 4 === 1 ? at : null, total_downloads: r * 1000, note: r % 5 ? undefined : 'added this run',
      })),
    })),
  };
}

const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://127.0.0.1').pathname;
  const file = path.join(distDir, name === '/' ? 'index.html' : name);
  if (!file.startsWith(distDir + path.sep) || !fs.existsSync(file)) return response.writeHead(404).end();
  const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' }[path.extname(file)];
  response.writeHead(200, { 'Content-Type': type ?? 'application/octet-stream' }).end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const browser = await chromium.launch({
  executablePath: process.env.DORV_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--js-flags=--expose-gc'],
});
const page = await browser.newPage({ viewport: { width: 820, height: 900 } });
await page.addInitScript((chart) => {
  window.__DORV_IPC__ = {
    invoke: (name) => Promise.resolve(name === 'list_instances'
      ? { instances: [{ id: 'big', name: 'big', url: 'http://127.0.0.1:9/dorv.json', kind: 'selfHosted', hasToken: false }], selectedId: 'big' }
      : name === 'fetch_chart' ? chart : null),
    listen: () => Promise.resolve(() => {}),
  };
}, generatedChart());
await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);

const result = await page.evaluate(async ({ timedRenders, totalRenders }) => {
  const { view } = await window.dorvPage;
  const rows = document.querySelectorAll('#card .chart-row').length;
  // Each render is followed by a layout, as the window would do.
  const renderOnce = () => { view.render(); void document.getElementById('card').offsetHeight; };
  const times = [];
  for (let i = 0; i < timedRenders; i++) {
    const t0 = performance.now();
    renderOnce();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const scriptOnly = [];
  for (let i = 0; i < timedRenders; i++) {
    const t0 = performance.now();
    view.render();
    scriptOnly.push(performance.now() - t0);
  }
  scriptOnly.sort((a, b) => a - b);
  // Let the page's own tasks (the answers to the tray updates) run first, as
  // they would between real renders, then collect.
  const heap = async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    window.gc();
    return performance.memory.usedJSHeapSize;
  };
  for (let i = timedRenders; i < 100; i++) renderOnce();
  const after100 = await heap();
  const checkpoints = [];
  for (let i = Math.max(100, timedRenders); i < totalRenders; i++) {
    view.render();
    if ((i + 1) % 1000 === 0) {
      checkpoints.push(`${i + 1}: ${((await heap()) / 1048576).toFixed(2)}`);
    }
  }
  const after10k = await heap();
  return { checkpoints, rows, median: times[times.length >> 1], scriptMedian: scriptOnly[scriptOnly.length >> 1], p90: times[Math.floor(times.length * 0.9)], after100, after10k };
}, { timedRenders, totalRenders });

console.log(`Chromium, ${result.rows} rows: median render ${result.median.toFixed(2)} ms ` +
  `(p90 ${result.p90.toFixed(2)} ms; target ≤ 16 ms), of which building the elements ` +
  `${result.scriptMedian.toFixed(2)} ms`);
console.log(`script heap after 100 renders ${(result.after100 / 1048576).toFixed(2)} MiB, after 10,000 ` +
  `${(result.after10k / 1048576).toFixed(2)} MiB: ${((result.after10k - result.after100) / 1048576).toFixed(3)} MiB more ` +
  '(target ≤ 2 MiB)');
console.log(`heap in MiB by renders: ${result.checkpoints.join(', ')}`);
await browser.close();
server.close();
