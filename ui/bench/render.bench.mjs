// Render benchmark of the chart view (run by hand, never as a test): the
// built page in Debian's Chromium with a fake bridge that serves generated
// charts of 1,000 readings.
//
// A render is timed from the start of the page's work until the browser has
// the result ready to paint: script, then the style and layout that the
// browser would otherwise do before the next frame (forced here by reading a
// layout value, so they fall inside the timing). Two cases:
//   - a new chart: a refresh whose answer differs from the chart on screen in
//     every value, delta and sparkline (two charts served in turn);
//   - the 30-second re-render: the same chart drawn again at a later instant.
// The median of each is reported, with the mean split into script, style and
// layout as Chromium's own counters measure them (CDP Performance metrics).
// Memory: the script heap and the document's node count after 100 and after
// 10,000 renders, alternating the two charts (garbage collected first).
//
//   node bench/render.bench.mjs [DIST_DIR]      (default: ui/dist)
//   env: TIMED (renders timed per case, default 200), RENDERS (default 10000)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { generatedChart } from './generated-chart.mjs';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const distDir = path.resolve(process.argv[2] ?? path.join(uiDir, 'dist'));
const readings = 1000;
const groups = 20;
const totalRenders = Number(process.env.RENDERS ?? 10_000);
const timedRenders = Number(process.env.TIMED ?? 200);

const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://127.0.0.1').pathname;
  const file = path.join(distDir, name === '/' ? 'index.html' : name);
  if (!file.startsWith(distDir + path.sep) || !fs.existsSync(file))
    return response.writeHead(404).end();
  const type = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.woff2': 'font/woff2',
  }[path.extname(file)];
  response
    .writeHead(200, { 'Content-Type': type ?? 'application/octet-stream' })
    .end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const browser = await chromium.launch({
  executablePath: process.env.DORV_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--js-flags=--expose-gc'],
});
const page = await browser.newPage({ viewport: { width: 820, height: 900 } });
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
await page.addInitScript(
  (charts) => {
    // Answers the two charts in turn; normalising does not change them, so
    // they are served as they are.
    let served = 0;
    window.__DORV_IPC__ = {
      invoke: (name) =>
        Promise.resolve(
          name === 'list_instances'
            ? {
                instances: [
                  {
                    id: 'big',
                    name: 'big',
                    url: 'http://127.0.0.1:9/dorv.json',
                    kind: 'selfHosted',
                    hasToken: false,
                  },
                ],
                selectedId: 'big',
              }
            : name === 'fetch_chart'
              ? charts[served++ % 2]
              : null,
        ),
      listen: () => Promise.resolve(() => {}),
    };
  },
  [generatedChart(0, readings, groups), generatedChart(1, readings, groups)],
);
await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
await page.evaluate(async () => {
  await window.dorvPage;
});

const counters = async () => {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
};

/** Times `count` renders of one kind in the page; returns sorted totals and script parts in ms. */
async function timeCase(kind, count) {
  const before = await counters();
  const times = await page.evaluate(
    async ({ kind, count }) => {
      const { view } = await window.dorvPage;
      const card = document.getElementById('card');
      const total = [];
      const script = [];
      for (let i = 0; i < count; i++) {
        const t0 = performance.now();
        if (kind === 'new') await view.refresh();
        else view.render();
        const t1 = performance.now();
        void card.offsetHeight;
        const t2 = performance.now();
        total.push(t2 - t0);
        script.push(t1 - t0);
        // Let the page's own tasks (the tray's answers) run between renders.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      const sorted = (a) => a.sort((x, y) => x - y);
      return { total: sorted(total), script: sorted(script) };
    },
    { kind, count },
  );
  const after = await counters();
  const mean = (name) => ((after[name] - before[name]) * 1000) / count;
  return {
    ...times,
    split: {
      script: mean('ScriptDuration'),
      style: mean('RecalcStyleDuration'),
      layout: mean('LayoutDuration'),
    },
  };
}

const rows = await page.$$eval('#card .chart-row', (found) => found.length);
const median = (a) => a[a.length >> 1];
const p90 = (a) => a[Math.floor(a.length * 0.9)];
const ms = (v) => v.toFixed(2);
for (const [kind, title] of [
  ['new', 'new chart'],
  ['same', '30-second re-render'],
]) {
  await timeCase(kind, 10); // warm-up
  const r = await timeCase(kind, timedRenders);
  console.log(
    `Chromium, ${rows} rows, ${title}: median ${ms(median(r.total))} ms (p90 ${ms(p90(r.total))} ms; ` +
      `target ≤ 16 ms), script median ${ms(median(r.script))} ms; mean split: script ${ms(r.split.script)}, ` +
      `style ${ms(r.split.style)}, layout ${ms(r.split.layout)} ms`,
  );
}

const memory = await page.evaluate(
  async ({ totalRenders }) => {
    const { view } = await window.dorvPage;
    const heap = async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      window.gc();
      return performance.memory.usedJSHeapSize;
    };
    for (let i = 0; i < 100; i++) await view.refresh();
    const after100 = await heap();
    const checkpoints = [];
    for (let i = 100; i < totalRenders; i++) {
      await view.refresh();
      if ((i + 1) % 1000 === 0)
        checkpoints.push(`${i + 1}: ${((await heap()) / 1048576).toFixed(2)}`);
    }
    return {
      after100,
      after10k: await heap(),
      checkpoints,
      nodes: document.getElementsByTagName('*').length,
    };
  },
  { totalRenders },
);
const mib = (v) => (v / 1048576).toFixed(2);
console.log(
  `script heap after 100 renders ${mib(memory.after100)} MiB, after ${totalRenders} ` +
    `${mib(memory.after10k)} MiB: ${((memory.after10k - memory.after100) / 1048576).toFixed(3)} MiB more ` +
    `(target ≤ 2 MiB); ${memory.nodes} elements in the document`,
);
console.log(`heap in MiB by renders: ${memory.checkpoints.join(', ')}`);
await browser.close();
server.close();
