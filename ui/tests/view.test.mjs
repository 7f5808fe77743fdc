// The chart view, the identity block, the appearance and the start-up of the
// built page in a real browser (Debian's Chromium via playwright-core), with
// a fake native bridge whose answers each test sets.
//
//   node tests/view.test.mjs [DIST_DIR]      (default: ui/dist)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const distDir = path.resolve(process.argv[2] ?? path.join(uiDir, 'dist'));
const chromiumPath = process.env.DORV_CHROMIUM ?? '/usr/bin/chromium';
const sampleChart = JSON.parse(
  fs.readFileSync(path.join(uiDir, '..', 'chart', 'tests', 'sample_chart.json'), 'utf8'));

const csp = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";
const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
};

// Every test runs at this instant, in a zone away from UTC so that clock
// times are visibly local: 14:37:20 in New York.
const timezoneId = 'America/New_York';
const now = Date.UTC(2031, 2, 4, 19, 37, 20);
const minutes = 60_000;
const hours = 60 * minutes;
const iso = (instant) => new Date(instant).toISOString().replace('.000Z', 'Z');

function serveDist() {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://127.0.0.1').pathname;
    if (name === '/favicon.ico') {
      response.writeHead(204).end();
      return;
    }
    const file = path.join(distDir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(distDir + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': contentTypes[path.extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': csp,
    });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The shell's bridge as the page sees it. `answers` maps a command to
// { value }, { error } (a rejection with that text) or "defer" (held until
// the test settles it); anything else answers null. Every call is recorded.
function installFakeBridge({ answers, refuseListen, stored }) {
  if (stored !== undefined) localStorage.setItem('appearance.v1', stored);
  const fake = { calls: [], deferred: [], listeners: {}, answers };
  window.__fake = fake;
  window.__DORV_IPC__ = {
    invoke(name, args) {
      fake.calls.push({ name, args: args ?? null });
      const answer = fake.answers[name];
      if (answer === 'defer') {
        return new Promise((resolve, reject) => fake.deferred.push({ name, args, resolve, reject }));
      }
      if (answer && 'error' in answer) return Promise.reject(new Error(answer.error));
      if (answer && 'value' in answer) return Promise.resolve(structuredClone(answer.value));
      return Promise.resolve(null);
    },
    listen(event, handler) {
      fake.calls.push({ name: `listen:${event}`, args: null });
      if (refuseListen) return Promise.reject(new Error('event listening is switched off'));
      fake.listeners[event] = handler;
      return Promise.resolve(() => {});
    },
  };
}

let server;
let origin;
let browser;

before(async () => {
  server = await serveDist();
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

const emptyStore = { instances: [], selectedId: null };
const box = { id: 'box', name: 'acme-box', url: 'http://127.0.0.1:9/dorv.json', kind: 'selfHosted', hasToken: false };
const hosted = { id: 'ws', name: 'acme-ws', url: 'https://ws.example.test/dorv.json', kind: 'hosted', hasToken: true };

/**
 * A fresh page (own storage) at the fixed instant, started with the given
 * bridge answers. Waits until the first read has ended unless told not to.
 */
async function openPage({ answers = {}, refuseListen = false, stored, colorScheme = 'dark', settle = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 820, height: 900 }, timezoneId, locale: 'en-US' });
  const page = await context.newPage();
  const problems = [];
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.clock.install({ time: now - 1000 });
  await page.clock.pauseAt(now);
  await page.emulateMedia({ colorScheme });
  await page.addInitScript(installFakeBridge, {
    answers: { list_instances: { value: emptyStore }, demo_chart: { value: sampleChart }, ...answers },
    refuseListen,
    stored,
  });
  await page.goto(`${origin}/index.html`);
  if (settle) await settled(page);
  return { page, problems, warnings, close: () => context.close() };
}

/** Waits until no read is running: the refresh button is no longer busy. */
async function settled(page) {
  await page.waitForFunction(() =>
    document.getElementById('refresh-btn').getAttribute('data-busy') === '' &&
    window.__fake.calls.some((c) => c.name === 'update_tray'));
}

const calls = (page, name) =>
  page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n), name);
const setAnswer = (page, name, answer) =>
  page.evaluate(([n, a]) => { window.__fake.answers[n] = a; }, [name, answer]);

/** Runs fn(view, arg) in the page with its running chart view, as the page exposes it. */
function withView(page, fn, arg = null) {
  return page.evaluate(`(async () => {
    const { view } = await window.dorvPage;
    return (${fn.toString()})(view, ${JSON.stringify(arg)});
  })()`);
}

/** What the page shows, as texts and classes. */
function snapshot(page) {
  return page.evaluate(() => {
    const text = (sel) => document.querySelector(sel)?.textContent ?? null;
    return {
      banner: document.getElementById('banner').hidden ? null : text('#banner'),
      headMeta: text('#head-meta'),
      who: text('#identity .identity__who b'),
      avatarCells: document.querySelectorAll('#identity svg.avatar rect').length,
      signOutHidden: document.getElementById('menu-signout').hidden,
      totals: [...document.querySelectorAll('#totals .total')].map((t) =>
        `${t.querySelector('.label').textContent}=${t.querySelector('.num').textContent}`),
      card: [...document.getElementById('card').children].map((e) => {
        if (e.classList.contains('empty-state')) {
          return `empty: ${text('.empty-state__title')} | ${text('.empty-state__detail')}`;
        }
        if (e.classList.contains('chart-header')) {
          const dot = e.querySelector('.live-dot');
          return `group ${e.querySelector('.chart-header__title').textContent} ` +
            `[${dot.className}] @${e.querySelector('.chart-header__meta').textContent}`;
        }
        const reading = e.querySelector('.reading');
        const trail = e.querySelector('.chart-row__trail > span');
        return `row ${e.dataset.id} | ${e.querySelector('b').textContent} | ${e.querySelector('s').textContent} | ` +
          `${reading.className}: ${reading.textContent} | ${trail.className}: ${trail.textContent}`;
      }),
      foot: [...document.querySelectorAll('#foot > span')].map((s) => s.textContent),
      busy: document.getElementById('refresh-btn').getAttribute('data-busy'),
    };
  });
}

const lastTray = async (page) => (await calls(page, 'update_tray')).at(-1)?.args;

const demoRows = [
  'group npm [live-dot] @14:37',
  'row acme-cli#30-day downloads | acme-cli | 30-day downloads | reading reading--md: 4,127 | delta: +617',
  'row acme-sdk#30-day downloads | acme-sdk | 30-day downloads | reading reading--md: 892 | delta: +62',
  'row acme-web#30-day downloads | acme-web | 30-day downloads · npm did not answer, and there is nothing earlier to show | ' +
    'reading reading--md is-dead: no data | delta is-flat: —',
  'row acme-core#30-day downloads | acme-core | 30-day downloads · added this run | ' +
    'reading reading--md is-awaiting: awaiting | delta is-flat: —',
  'group PyPI [live-dot is-idle] @10:37',
  'row acme-py#30-day downloads | acme-py | 30-day downloads | reading reading--md is-held: 311 | stale-tag: held 4h',
  'group Docker Hub [live-dot] @14:37',
  'row acme/runner#pulls | acme/runner | pulls | reading reading--md: 2,206 | delta: +48',
  'group crates.io [live-dot] @14:37',
  'row acme-rs#90-day downloads | acme-rs | 90-day downloads · 12,640 all time | reading reading--md: 3,418 | delta: +127',
  'group Homebrew [live-dot] @14:37',
  'row acme#30-day installs | acme | 30-day installs · 731 over 90 days | reading reading--md: 264 | delta: +19',
];

const demoTrayLines = [
  { package: 'acme-cli', value: '4,127', trail: '+617' },
  { package: 'acme-sdk', value: '892', trail: '+62' },
  { package: 'acme-web', value: 'no data', trail: '—' },
  { package: 'acme-core', value: 'awaiting', trail: '—' },
  { package: 'acme-py', value: '311', trail: 'held 4h' },
  { package: 'acme/runner', value: '2,206', trail: '+48' },
  { package: 'acme-rs', value: '3,418', trail: '+127' },
  { package: 'acme', value: '264', trail: '+19' },
];

/** A small self-hosted chart generated at the given instant. */
function boxChart(generatedAt, extra = {}) {
  return {
    contract: 2,
    instance: { generated_at: iso(generatedAt), next_run_at: null, runs_recorded: 1 },
    totals: [{ label: 'packages', value: 1 }],
    groups: [{
      source: 'npm', state: 'live', answered_at: iso(generatedAt),
      readings: [{ package: 'box-cli', metric: '30-day downloads', state: 'live', value: 1204.5, delta: -48, series: [5, 5, 5] }],
    }],
    ...extra,
  };
}

describe('start-up', () => {
  test('first start on Demo draws the sample as if it ran just now and writes nothing', async () => {
    const { page, problems, close } = await openPage();
    const shown = await snapshot(page);
    assert.deepEqual(shown, {
      banner: null,
      headMeta: 'last run 14:37',
      who: 'Demo',
      avatarCells: 13,
      signOutHidden: true,
      totals: ['30-day downloads=5,330', 'packages=8', 'sources=5'],
      card: demoRows,
      foot: ['268 runs on record', 'next run in 1h'],
      busy: '',
    });
    const names = await page.evaluate(() => window.__fake.calls.map((c) => c.name));
    assert.deepEqual(names.slice(0, 5), ['list_instances', 'window.set_theme', 'listen:tray://refresh', 'demo_chart', 'update_tray']);
    assert.ok(!names.some((n) => ['fetch_chart', 'select_instance', 'save_instance', 'delete_instance'].includes(n)));
    assert.deepEqual(await lastTray(page), { title: 'Demo · last run 14:37', lines: demoTrayLines });

    const sparks = await page.$$eval('#card .chart-row', (rows) => rows.map((row) => {
      const svg = row.querySelector('svg.sparkline');
      if (!svg) return row.querySelector('.sparkline').className;
      const p = svg.querySelector('path');
      return [svg.getAttribute('class'), svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('viewBox'),
        svg.getAttribute('fill'), svg.getAttribute('role'), svg.getAttribute('aria-label'), p.getAttribute('d'),
        p.getAttribute('stroke'), p.getAttribute('stroke-width'), p.getAttribute('stroke-linecap'),
        p.getAttribute('stroke-linejoin')].join(' | ');
    }));
    assert.equal(sparks[0], 'sparkline | 96 | 24 | 0 0 96 24 | none | img | 5 readings, 1784 to 4127 | ' +
      'M2.0 22.0 L25.0 19.3 L48.0 12.6 L71.0 7.3 L94.0 2.0 | currentColor | 1.5 | round | round');
    assert.equal(sparks[2], 'sparkline sparkline--empty');
    assert.equal(sparks[3], 'sparkline sparkline--empty');
    assert.match(sparks[4], /^sparkline is-held \| .* \| 5 readings, 288 to 311 \| /);

    const avatar = await page.$eval('#identity svg', (svg) => ({
      attrs: ['class', 'width', 'height', 'viewBox', 'aria-hidden', 'shape-rendering'].map((a) => svg.getAttribute(a)),
      cells: [...svg.querySelectorAll('rect')].map((r) => `${r.getAttribute('x')},${r.getAttribute('y')}`),
      fill: getComputedStyle(svg.querySelector('rect')).fill,
    }));
    assert.deepEqual(avatar.attrs, ['avatar', '22', '22', '0 0 5 5', 'true', 'crispEdges']);
    assert.deepEqual(avatar.cells, ['0,1', '4,1', '0,2', '4,2', '0,4', '4,4', '1,0', '3,0', '1,3', '3,3', '2,0', '2,2', '2,3']);
    assert.equal(avatar.fill, 'rgb(241, 239, 233)', 'strong cells in --text-strong');
    assert.deepEqual(problems, []);
    await close();
  });

  test('a failed first read shows its text in the banner and the empty state, and the tray has no chart', async () => {
    const failure = 'Could not reach 127.0.0.1:9. Check it is running, and that Tailscale is connected if it is on a tailnet.';
    const { page, close } = await openPage({
      answers: { list_instances: { value: { instances: [box], selectedId: 'box' } }, fetch_chart: { error: failure } },
    });
    const shown = await snapshot(page);
    assert.deepEqual(shown, {
      banner: failure, headMeta: '', who: 'acme-box', avatarCells: shown.avatarCells, signOutHidden: true,
      totals: [], card: [`empty: Nothing to show yet. | ${failure}`], foot: [], busy: '',
    });
    assert.deepEqual((await calls(page, 'fetch_chart')).map((c) => c.args), [{ url: box.url, instanceId: 'box' }]);
    assert.equal((await calls(page, 'demo_chart')).length, 0);
    assert.deepEqual(await lastTray(page), { title: 'acme-box · no chart yet', lines: [] });
    await close();
  });

  test('a selection that no longer exists shows Demo without rewriting the store', async () => {
    const { page, close } = await openPage({
      answers: { list_instances: { value: { instances: [box], selectedId: 'gone' } } },
    });
    assert.equal((await snapshot(page)).who, 'Demo');
    const names = await page.evaluate(() => window.__fake.calls.map((c) => c.name));
    assert.ok(!names.includes('select_instance') && !names.includes('fetch_chart'));
    await close();
  });

  test('the page stays busy and empty until the first read ends', async () => {
    const { page, close } = await openPage({ answers: { demo_chart: 'defer' }, settle: false });
    await page.waitForFunction(() => window.__fake.deferred.length === 1);
    const before = await snapshot(page);
    assert.equal(before.busy, '1');
    assert.deepEqual([before.headMeta, before.who, before.totals, before.card, before.foot], ['', null, [], [], []]);
    assert.equal(await page.$eval('#brand', (b) => b.children.length), 1, 'the lockup is there');
    await page.evaluate((chart) => window.__fake.deferred[0].resolve(chart), sampleChart);
    await settled(page);
    assert.equal((await snapshot(page)).headMeta, 'last run 14:37');
    await close();
  });

  test('the tray\'s "Read the chart" reads again; without the event the page still works and warns', async () => {
    const { page, close } = await openPage();
    await page.evaluate(() => window.__fake.listeners['tray://refresh'](null));
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.name === 'demo_chart').length === 2);
    await close();

    const refused = await openPage({ refuseListen: true });
    assert.deepEqual(refused.warnings, ['tray refresh events unavailable: event listening is switched off']);
    assert.equal((await snapshot(refused.page)).headMeta, 'last run 14:37');
    await refused.close();
  });

  test('timers: a render every 30 seconds, a read every 5 minutes, whatever the reads give', async () => {
    const { page, close } = await openPage({
      answers: { list_instances: { value: { instances: [box], selectedId: 'box' } }, fetch_chart: { value: { contract: 2 } } },
    });
    const count = async (name) => (await calls(page, name)).length;
    assert.equal(await count('fetch_chart'), 1);
    const trays = await count('update_tray');
    await page.clock.runFor(30_000);
    assert.equal(await count('update_tray'), trays + 1);
    await page.clock.runFor(240_000);
    assert.equal(await count('update_tray'), trays + 9);
    assert.equal(await count('fetch_chart'), 1);
    await page.clock.runFor(30_000);
    await settled(page);
    assert.equal(await count('fetch_chart'), 2);
    await close();
  });
});

describe('refresh and render', () => {
  test('a later failure keeps the earlier chart under the newly selected identity', async () => {
    const { page, close } = await openPage();
    await setAnswer(page, 'fetch_chart', { error: 'The chart server answered 503.' });
    await withView(page, async (view, store) => { view.store = store; await view.refresh(); },
      { instances: [hosted], selectedId: 'ws' });
    const shown = await snapshot(page);
    assert.equal(shown.banner, 'The chart server answered 503.');
    assert.equal(shown.who, 'acme-ws');
    assert.equal(shown.signOutHidden, false, 'a hosted instance with a token can sign out');
    assert.equal(shown.headMeta, 'last run 14:37');
    assert.deepEqual(shown.card, demoRows);
    assert.deepEqual(await lastTray(page), { title: 'acme-ws · last run 14:37', lines: demoTrayLines });

    // The next good read clears the banner.
    await setAnswer(page, 'fetch_chart', { value: boxChart(now - 5 * minutes) });
    await withView(page, (view) => view.refresh());
    const cleared = await snapshot(page);
    assert.equal(cleared.banner, null);
    assert.deepEqual(cleared.card, [
      'group npm [live-dot] @14:32',
      'row box-cli#30-day downloads | box-cli | 30-day downloads | reading reading--md: 1,205 | delta: −48',
    ]);
    assert.deepEqual(cleared.foot, ['1 run on record', '']);
    assert.equal(await page.$eval('#card svg path', (p) => p.getAttribute('d')), 'M2.0 22.0 L48.0 22.0 L94.0 22.0');
    await close();
  });

  test('a new chart is drawn into the rows already shown, exactly as a fresh page draws it', async () => {
    const row = (pkg, extra = {}) => ({ package: pkg, metric: '30-day downloads', state: 'live', value: 100, delta: 5, series: [1, 2, 3], ...extra });
    const first = boxChart(now - 10 * minutes, {
      totals: [{ label: 'packages', value: 6 }, { label: 'sources', value: 2 }],
      groups: [
        { source: 'npm', state: 'live', answered_at: iso(now - 10 * minutes), readings: [
          row('a'), row('b', { state: 'held', held_since: iso(now - 2 * hours) }), row('c', { series: [7] }),
          row('gone'), row('twice', { value: 1 }), row('twice', { value: 2 }),
        ] },
        { source: 'PyPI', state: 'idle', answered_at: null, readings: [row('py', { note: 'added this run' })] },
      ],
    });
    // The groups swap, rows move, leave and arrive, and every kind of part changes.
    const second = boxChart(now - 5 * minutes, {
      totals: [{ label: 'packages', value: 7 }],
      groups: [
        { source: 'PyPI', state: 'live', answered_at: iso(now - 5 * minutes), readings: [row('py', { value: 12640, delta: -48 })] },
        { source: 'npm', state: 'idle', answered_at: null, readings: [
          row('c', { series: [3, 1, 2], state: 'held', held_since: iso(now - 3 * hours) }), row('new'),
          row('b', { series: [], delta: 0 }), row('a', { state: 'dead', series: [2, 2] }),
          row('twice', { value: 3 }), row('twice', { value: 4 }), row('twice', { value: 5 }),
        ] },
      ],
    });
    const drawn = (page) => page.evaluate(() => ['totals', 'card', 'foot', 'head-meta']
      .map((id) => document.getElementById(id).innerHTML));
    const fresh = async (chart) => {
      const { page, close } = await openPage({
        answers: { list_instances: { value: { instances: [box], selectedId: 'box' } }, fetch_chart: { value: chart } },
      });
      const html = await drawn(page);
      await close();
      return html;
    };

    const { page, close } = await openPage({
      answers: { list_instances: { value: { instances: [box], selectedId: 'box' } }, fetch_chart: { value: first } },
    });
    // Marks each shown row with its key and occurrence.
    await page.evaluate(() => {
      const seen = new Map();
      for (const el of document.querySelectorAll('#card .chart-row')) {
        const n = (seen.get(el.dataset.id) ?? 0) + 1;
        seen.set(el.dataset.id, n);
        el.__was = `${el.dataset.id}/${n}`;
      }
    });
    await setAnswer(page, 'fetch_chart', { value: second });
    await withView(page, (view) => view.refresh());
    assert.deepEqual(await drawn(page), await fresh(second));
    const kept = await page.$$eval('#card .chart-row', (rows) => rows.map((el) => el.__was ?? null));
    assert.deepEqual(kept, ['py#30-day downloads/1', 'c#30-day downloads/1', null, 'b#30-day downloads/1',
      'a#30-day downloads/1', 'twice#30-day downloads/1', 'twice#30-day downloads/2', null]);

    // And back again, directly and through the empty state.
    const firstHtml = await fresh(first);
    for (const charts of [[first], [{ ...second, groups: [] }, first]]) {
      for (const chart of charts) {
        await setAnswer(page, 'fetch_chart', { value: chart });
        await withView(page, (view) => view.refresh());
      }
      assert.deepEqual(await drawn(page), firstHtml);
    }
    await close();
  });

  test('a chart that cannot be drawn is a failed read with a sentence saying why', async () => {
    const { page, close } = await openPage();
    const cases = [
      [{ contract: 2, groups: [] }, 'This chart cannot be drawn: it has no instance object.'],
      [{ contract: 2, instance: { generated_at: iso(now) } }, 'This chart cannot be drawn: it has no groups list.'],
      [{ contract: 2, instance: { generated_at: iso(now) }, groups: [{ source: 'npm', state: 'live' }] },
        'This chart cannot be drawn: group 1 (“npm”) has no readings list.'],
      [{ contract: 2, instance: {}, groups: [] },
        'This chart cannot be drawn: it does not say when it was generated (instance.generated_at is missing).'],
      [{ contract: 2, instance: { generated_at: 'last tuesday' }, groups: [] },
        'This chart cannot be drawn: instance.generated_at is not a valid date-time (“last tuesday”).'],
    ];
    await withView(page, (view, store) => { view.store = store; }, { instances: [box], selectedId: 'box' });
    for (const [chart, sentence] of cases) {
      await setAnswer(page, 'fetch_chart', { value: chart });
      await withView(page, (view) => view.refresh());
      const shown = await snapshot(page);
      assert.equal(shown.banner, sentence);
      assert.deepEqual(shown.card, demoRows, 'the earlier chart stays');
    }
    await close();
  });

  test('an empty chart shows each of its three empty states', async () => {
    const { page, close } = await openPage({
      answers: { list_instances: { value: { instances: [box], selectedId: 'box' } }, fetch_chart: 'defer' },
      settle: false,
    });
    const cases = [
      [{ runs_recorded: 3, next_run_at: iso(now + 12 * minutes) }, 'Add a package to start.', ['3 runs on record', 'next run in 12m']],
      [{ runs_recorded: 0, next_run_at: iso(now + 12 * minutes) }, 'First run in 12m.', ['0 runs on record', 'next run in 12m']],
      [{ next_run_at: iso(now - 3 * minutes) }, 'First run 3m ago.', ['', 'next run 3m ago']],
      [{ runs_recorded: null }, 'Waiting for the first run.', ['', '']],
    ];
    for (const [instance, detail, foot] of cases) {
      await page.waitForFunction(() => window.__fake.deferred.length === 1);
      await page.evaluate((chart) => window.__fake.deferred.pop().resolve(chart),
        { contract: 2, instance: { generated_at: iso(now - hours), ...instance }, groups: [] });
      await page.waitForFunction(() => document.getElementById('refresh-btn').getAttribute('data-busy') === '');
      const shown = await snapshot(page);
      assert.deepEqual(shown.card, [`empty: No readings yet. | ${detail}`]);
      assert.deepEqual(shown.totals, []);
      assert.deepEqual(shown.foot, foot);
      assert.equal(shown.headMeta, 'last run 13:37');
      assert.deepEqual(await lastTray(page), { title: 'acme-box · last run 13:37', lines: [] });
      await page.click('#refresh-btn');
    }
    await close();
  });

  test('texts with markup from the chart and the store are shown literally', async () => {
    const evil = '<img src=x onerror="window.__owned=1">';
    const chart = boxChart(now, {
      totals: [{ label: `${evil} label`, value: 1 }],
      groups: [{
        source: `<b>npm</b>${evil}`, state: 'live', answered_at: null,
        readings: [{ package: `<i>pkg</i>${evil}`, metric: `<u>m</u>`, state: 'constructor', value: 2, delta: null,
          series: [1, 2], note: `${evil} note` }],
      }],
    });
    const { page, problems, close } = await openPage({
      answers: {
        list_instances: { value: { instances: [{ ...box, name: `<b>x</b>${evil}` }], selectedId: 'box' } },
        fetch_chart: { value: chart },
      },
    });
    const shown = await snapshot(page);
    assert.equal(shown.who, `<b>x</b>${evil}`);
    assert.deepEqual(shown.totals, [`${evil} label=1`]);
    assert.deepEqual(shown.card, [
      `group <b>npm</b>${evil} [live-dot] @`,
      `row <i>pkg</i>${evil}#<u>m</u> | <i>pkg</i>${evil} | <u>m</u> · ${evil} note | reading reading--md: 2 | delta is-flat: —`,
    ]);
    const injected = await page.evaluate(() => ({
      elements: document.querySelectorAll('img, i, u, #identity b b, .chart-header b').length,
      owned: window.__owned ?? null,
    }));
    assert.deepEqual(injected, { elements: 0, owned: null });
    assert.deepEqual(problems, []);
    await close();
  });

  test('overlapping refreshes: a result that arrives after a later refresh\'s result is dropped', async () => {
    const { page, close } = await openPage();
    await withView(page, (view, store) => { view.store = store; }, { instances: [box], selectedId: 'box' });
    await setAnswer(page, 'fetch_chart', 'defer');
    const started = withView(page, (view) => Promise.all([view.refresh(), view.refresh()]));
    await page.waitForFunction(() => window.__fake.deferred.length === 2);
    assert.equal((await snapshot(page)).busy, '1');
    // The later refresh answers first with a chart; the earlier one then fails.
    await page.evaluate((chart) => window.__fake.deferred[1].resolve(chart), boxChart(now - 2 * minutes));
    await page.evaluate(() => window.__fake.deferred[0].reject(new Error('late failure')));
    await started;
    const shown = await snapshot(page);
    assert.equal(shown.banner, null);
    assert.equal(shown.headMeta, 'last run 14:35');
    await close();
  });
});

describe('appearance', () => {
  const look = (page) => page.evaluate(() => ({
    theme: document.documentElement.getAttribute('data-theme'),
    lockupInk: document.querySelector('#brand svg').outerHTML.match(/#(F1EFE9|141311)/i)[1].toUpperCase(),
    checked: [...document.querySelectorAll('input[name=appearance]')].filter((r) => r.checked).map((r) => r.value),
    windowThemes: window.__fake.calls.filter((c) => c.name === 'window.set_theme').map((c) => c.args.theme),
    stored: localStorage.getItem('appearance.v1'),
  }));

  test('first start is dark everywhere, with nothing stored', async () => {
    const { page, close } = await openPage({ colorScheme: 'light' });
    assert.deepEqual(await look(page), { theme: null, lockupInk: 'F1EFE9', checked: ['dark'], windowThemes: ['dark'], stored: null });
    await close();
  });

  test('a stored "Light" or any other word reads as dark; "light" reads as light', async () => {
    for (const [stored, theme, ink, checked] of [
      ['Light', null, 'F1EFE9', []],
      ['sepia', null, 'F1EFE9', []],
      ['light', 'light', '141311', ['light']],
    ]) {
      const { page, close } = await openPage({ stored });
      const seen = await look(page);
      assert.deepEqual([seen.theme, seen.lockupInk, seen.windowThemes.at(-1)], [theme, ink, theme ?? 'dark'], stored);
      assert.deepEqual(seen.checked, checked.length ? checked : ['dark'], stored);
      await close();
    }
  });

  test('"system" follows the system preference; "light" and "dark" ignore it', async () => {
    const { page, close } = await openPage({ stored: 'system', colorScheme: 'dark' });
    assert.deepEqual(await look(page), { theme: null, lockupInk: 'F1EFE9', checked: ['system'], windowThemes: ['dark'], stored: 'system' });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    assert.deepEqual(await look(page), { theme: 'light', lockupInk: '141311', checked: ['system'], windowThemes: ['dark', 'light'], stored: 'system' });
    assert.equal(await page.$eval('#identity svg rect', (r) => getComputedStyle(r).fill), 'rgb(22, 22, 26)',
      'the avatar follows the tokens without being redrawn');

    // Choosing Dark by its label stores it and stops following the system.
    await page.evaluate(() => document.getElementById('sheet').hidden = false);
    await page.click('.seg label:has(input[value=dark])');
    assert.deepEqual(await look(page), { theme: null, lockupInk: 'F1EFE9', checked: ['dark'], windowThemes: ['dark', 'light', 'dark'], stored: 'dark' });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    assert.deepEqual((await look(page)).windowThemes, ['dark', 'light', 'dark']);
    await close();
  });
});

describe('update notice', () => {
  const update = { rid: 7, currentVersion: '0.4.1', version: '0.4.2', date: null, body: null, rawJson: {} };
  const sixHours = 21_600_000;
  const notice = (page) => page.evaluate(() => ({
    shown: !document.getElementById('update').hidden,
    text: document.getElementById('update-text').textContent,
    button: document.getElementById('update-go').textContent,
    enabled: !document.getElementById('update-go').disabled,
  }));
  const settle = (page, name, outcome) => page.evaluate(([n, o]) => {
    const i = window.__fake.deferred.findIndex((d) => d.name === n);
    const [call] = window.__fake.deferred.splice(i, 1);
    if ('error' in o) call.reject(new Error(o.error)); else call.resolve(o.value);
  }, [name, outcome]);

  test('an update found at start is shown after the first chart, and no check follows once it is held', async () => {
    const { page, close } = await openPage({ answers: { 'updater.check': { value: update } } });
    await page.waitForFunction(() => !document.getElementById('update').hidden);
    assert.deepEqual(await notice(page), { shown: true, text: 'Dorv 0.4.2 is ready.', button: 'Restart to update', enabled: true });
    const names = (await page.evaluate(() => window.__fake.calls.map((c) => c.name)));
    assert.ok(names.indexOf('updater.check') > names.indexOf('update_tray'), names.join(' '));
    await page.clock.fastForward(sixHours);
    await page.clock.fastForward(sixHours);
    assert.equal((await calls(page, 'updater.check')).length, 1);
    await close();
  });

  test('installing disables the button; a failure says so and a retry installs the same update, then restarts', async () => {
    const { page, warnings, close } = await openPage({
      answers: { 'updater.check': { value: update }, 'updater.download_and_install': 'defer' },
    });
    await page.waitForFunction(() => !document.getElementById('update').hidden);
    await page.click('#update-go');
    assert.deepEqual(await notice(page), { shown: true, text: 'Dorv 0.4.2 is ready.', button: 'Updating…', enabled: false });
    await page.click('#update-go', { force: true });
    assert.equal((await calls(page, 'updater.download_and_install')).length, 1, 'one installation at a time');

    await settle(page, 'updater.download_and_install', { error: 'Download request failed with status: 404' });
    await page.waitForFunction(() => !document.getElementById('update-go').disabled);
    assert.deepEqual(await notice(page), {
      shown: true,
      text: 'The update did not install. Try again, or download it from https://dorv.dev.',
      button: 'Restart to update',
      enabled: true,
    });
    assert.deepEqual(warnings, ['update install failed: Download request failed with status: 404']);
    assert.deepEqual(await calls(page, 'process.restart'), []);

    await page.clock.fastForward(sixHours);
    await page.click('#update-go');
    await settle(page, 'updater.download_and_install', { value: null });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'process.restart'));
    assert.deepEqual((await calls(page, 'updater.download_and_install')).map((c) => c.args.rid), [7, 7]);
    assert.equal((await calls(page, 'updater.check')).length, 1);
    await close();
  });

  test('with no update, or a failing check, the note stays hidden and the check runs again six hours later', async () => {
    const { page, warnings, close } = await openPage({
      answers: { 'updater.check': { error: 'could not reach the release host: Connection refused' } },
    });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'updater.check'));
    assert.deepEqual(warnings, ['update check failed: could not reach the release host: Connection refused']);
    await setAnswer(page, 'updater.check', { value: null });
    await page.clock.fastForward(sixHours - 1000);
    assert.equal((await calls(page, 'updater.check')).length, 1);
    await page.clock.fastForward(1000);
    assert.equal((await calls(page, 'updater.check')).length, 2);
    assert.equal((await notice(page)).shown, false);
    await close();
  });
});
