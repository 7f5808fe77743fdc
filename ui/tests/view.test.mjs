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
  fs.readFileSync(path.join(uiDir, '..', 'chart', 'tests', 'sample_chart.json'), 'utf8'),
);

// The policy the application serves the page under.
const csp = fs.readFileSync(path.join(uiDir, 'content-security-policy.txt'), 'utf8').trim();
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
// the test settles it); anything else answers null. Given a `store`, the
// four store commands not named in `answers` keep that store the way the
// native side does and answer it whole. Every call is recorded.
function installFakeBridge({ answers, refuseListen, stored, store }) {
  if (stored !== undefined) localStorage.setItem('appearance.v1', stored);
  const fake = { calls: [], deferred: [], listeners: {}, answers, store };
  const storeCommands = {
    list_instances: () => {},
    save_instance: ({ instance, token }) => {
      const saved = { ...instance, hasToken: typeof token === 'string' && token !== '' };
      const at = fake.store.instances.findIndex((i) => i.id === instance.id);
      if (at >= 0) fake.store.instances[at] = saved;
      else fake.store.instances.push(saved);
    },
    delete_instance: ({ id }) => {
      fake.store.instances = fake.store.instances.filter((i) => i.id !== id);
      if (fake.store.selectedId === id) fake.store.selectedId = null;
    },
    select_instance: ({ id }) => {
      fake.store.selectedId = id ?? null;
    },
  };
  window.__fake = fake;
  window.__DORV_IPC__ = {
    invoke(name, args) {
      fake.calls.push({ name, args: args ?? null });
      const answer = fake.answers[name];
      if (answer === 'defer') {
        return new Promise((resolve, reject) =>
          fake.deferred.push({ name, args, resolve, reject }),
        );
      }
      if (answer && 'error' in answer) return Promise.reject(new Error(answer.error));
      if (answer && 'value' in answer) return Promise.resolve(structuredClone(answer.value));
      if (fake.store && name in storeCommands) {
        storeCommands[name](args ?? {});
        return Promise.resolve(structuredClone(fake.store));
      }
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
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

const emptyStore = { instances: [], selectedId: null };
const box = {
  id: 'box',
  name: 'acme-box',
  url: 'http://127.0.0.1:9/dorv.json',
  kind: 'selfHosted',
  hasToken: false,
};
const hosted = {
  id: 'ws',
  name: 'acme-ws',
  url: 'https://ws.example.test/dorv.json',
  kind: 'hosted',
  hasToken: true,
};

/**
 * A fresh page (own storage) at the fixed instant, started with the given
 * bridge answers. Waits until the first read has ended unless told not to.
 */
async function openPage({
  answers = {},
  refuseListen = false,
  stored,
  store,
  colorScheme = 'dark',
  settle = true,
  viewport = { width: 820, height: 900 },
  zone = timezoneId,
  bypassCSP = false,
} = {}) {
  const context = await browser.newContext({
    viewport,
    bypassCSP,
    locale: 'en-US',
    ...(zone ? { timezoneId: zone } : {}),
  });
  const page = await context.newPage();
  const problems = [];
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  // The installed clock runs until paused: start it well before `now`, so a
  // slow machine cannot carry it past `now` before the pause.
  await page.clock.install({ time: now - 60_000 });
  await page.clock.pauseAt(now);
  await page.emulateMedia({ colorScheme });
  await page.addInitScript(installFakeBridge, {
    answers: {
      ...(store ? {} : { list_instances: { value: emptyStore } }),
      demo_chart: { value: sampleChart },
      ...answers,
    },
    refuseListen,
    stored,
    store,
  });
  await page.goto(`${origin}/index.html`);
  if (settle) await settled(page);
  return { page, problems, warnings, close: () => context.close() };
}

/** Waits until no read is running: the refresh button is no longer busy. */
async function settled(page) {
  await page.waitForFunction(
    () =>
      document.getElementById('refresh-btn').getAttribute('data-busy') === '' &&
      window.__fake.calls.some((c) => c.name === 'update_tray'),
  );
}

const calls = (page, name) =>
  page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n), name);
const setAnswer = (page, name, answer) =>
  page.evaluate(
    ([n, a]) => {
      window.__fake.answers[n] = a;
    },
    [name, answer],
  );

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
      totals: [...document.querySelectorAll('#totals .total')].map(
        (t) => `${t.querySelector('.label').textContent}=${t.querySelector('.num').textContent}`,
      ),
      card: [...document.getElementById('card').children].map((e) => {
        if (e.classList.contains('empty-state')) {
          return `empty: ${text('.empty-state__title')} | ${text('.empty-state__detail')}`;
        }
        if (e.classList.contains('chart-header')) {
          const dot = e.querySelector('.live-dot');
          return (
            `group ${e.querySelector('.chart-header__title').textContent} ` +
            `[${dot.className}] @${e.querySelector('.chart-header__meta').textContent}`
          );
        }
        const reading = e.querySelector('.reading');
        const trail = e.querySelector('.chart-row__trail > span');
        return (
          `row ${e.dataset.id} | ${e.querySelector('b').textContent} | ${e.querySelector('.chart-row__pkg > div').textContent} | ` +
          `${reading.className}: ${reading.textContent} | ${trail.className}: ${trail.textContent}`
        );
      }),
      foot: [...document.querySelectorAll('#foot > div')].map((s) => s.textContent),
      busy: document.getElementById('refresh-btn').getAttribute('data-busy'),
    };
  });
}

const computed = (page, selector, property) =>
  page.$eval(
    selector,
    (element, name) => getComputedStyle(element).getPropertyValue(name).trim(),
    property,
  );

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
    groups: [
      {
        source: 'npm',
        state: 'live',
        answered_at: iso(generatedAt),
        readings: [
          {
            package: 'box-cli',
            metric: '30-day downloads',
            state: 'live',
            value: 1204.5,
            delta: -48,
            series: [5, 5, 5],
          },
        ],
      },
    ],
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
    // The appearance's and the contrast's questions, the tray's listener and
    // the first read go out together.
    assert.deepEqual(names.slice(0, 9), [
      'list_instances',
      'listen:system://color-scheme',
      'system.color_scheme',
      'listen:system://contrast',
      'system.contrast',
      'listen:tray://refresh',
      'demo_chart',
      'window.set_theme',
      'update_tray',
    ]);
    assert.ok(
      !names.some((n) =>
        ['fetch_chart', 'select_instance', 'save_instance', 'delete_instance'].includes(n),
      ),
    );
    assert.deepEqual(await lastTray(page), {
      title: 'Demo · last run 14:37',
      lines: demoTrayLines,
    });

    const sparks = await page.$$eval('#card .chart-row', (rows) =>
      rows.map((row) => {
        const svg = row.querySelector('svg.sparkline');
        if (!svg) return row.querySelector('.sparkline').className;
        const p = svg.querySelector('path');
        return [
          svg.getAttribute('class'),
          svg.getAttribute('width'),
          svg.getAttribute('height'),
          svg.getAttribute('viewBox'),
          svg.getAttribute('fill'),
          svg.getAttribute('role'),
          svg.getAttribute('aria-label'),
          p.getAttribute('d'),
          p.getAttribute('stroke'),
          p.getAttribute('stroke-width'),
          p.getAttribute('stroke-linecap'),
          p.getAttribute('stroke-linejoin'),
        ].join(' | ');
      }),
    );
    assert.equal(
      sparks[0],
      'sparkline | 96 | 24 | 0 0 96 24 | none | img | 5 readings, 1784 to 4127 | ' +
        'M2.0 22.0 L25.0 19.3 L48.0 12.6 L71.0 7.3 L94.0 2.0 | currentColor | 1.5 | round | round',
    );
    assert.equal(sparks[2], 'sparkline sparkline--empty');
    assert.equal(sparks[3], 'sparkline sparkline--empty');
    assert.match(sparks[4], /^sparkline is-held \| .* \| 5 readings, 288 to 311 \| /);

    const avatar = await page.$eval('#identity svg', (svg) => ({
      attrs: ['class', 'width', 'height', 'viewBox', 'aria-hidden', 'shape-rendering'].map((a) =>
        svg.getAttribute(a),
      ),
      cells: [...svg.querySelectorAll('rect')].map(
        (r) => `${r.getAttribute('x')},${r.getAttribute('y')}`,
      ),
      fill: getComputedStyle(svg.querySelector('rect')).fill,
    }));
    assert.deepEqual(avatar.attrs, ['avatar', '22', '22', '0 0 5 5', 'true', 'crispEdges']);
    assert.deepEqual(avatar.cells, [
      '0,1',
      '4,1',
      '0,2',
      '4,2',
      '0,4',
      '4,4',
      '1,0',
      '3,0',
      '1,3',
      '3,3',
      '2,0',
      '2,2',
      '2,3',
    ]);
    assert.equal(avatar.fill, 'rgb(241, 239, 233)', 'strong cells in --text-strong');
    assert.deepEqual(problems, []);
    await close();
  });

  test('a failed first read shows its text in the banner and the empty state, and the tray has no chart', async () => {
    const failure =
      'Could not reach 127.0.0.1:9. Check it is running, and that Tailscale is connected if it is on a tailnet.';
    const { page, close } = await openPage({
      answers: {
        list_instances: { value: { instances: [box], selectedId: 'box' } },
        fetch_chart: { error: failure },
      },
    });
    const shown = await snapshot(page);
    assert.deepEqual(shown, {
      banner: failure,
      headMeta: '',
      who: 'acme-box',
      avatarCells: shown.avatarCells,
      signOutHidden: true,
      totals: [],
      card: [`empty: Nothing to show yet. | ${failure}`],
      foot: [],
      busy: '',
    });
    assert.deepEqual(
      (await calls(page, 'fetch_chart')).map((c) => c.args),
      [{ url: box.url, instanceId: 'box' }],
    );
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
    assert.deepEqual(
      [before.headMeta, before.who, before.totals, before.card, before.foot],
      ['', null, [], [], []],
    );
    assert.equal(await page.$eval('#brand', (b) => b.children.length), 1, 'the lockup is there');
    await page.evaluate((chart) => window.__fake.deferred[0].resolve(chart), sampleChart);
    await settled(page);
    assert.equal((await snapshot(page)).headMeta, 'last run 14:37');
    await close();
  });

  test('a chart that arrives before the appearance is known is drawn only once the appearance is applied', async () => {
    const { page, close } = await openPage({
      stored: 'system',
      answers: { 'system.color_scheme': 'defer' },
      settle: false,
    });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'demo_chart'));
    const waiting = await snapshot(page);
    assert.deepEqual(
      [waiting.busy, waiting.card, (await calls(page, 'update_tray')).length],
      ['1', [], 0],
    );
    await page.evaluate(() => {
      new MutationObserver((_, observer) => {
        window.__themeAtFirstDraw = document.documentElement.getAttribute('data-theme');
        observer.disconnect();
      }).observe(document.getElementById('card'), { childList: true });
      window.__fake.deferred[0].resolve('light');
    });
    await settled(page);
    assert.equal(await page.evaluate(() => window.__themeAtFirstDraw), 'light');
    assert.deepEqual((await snapshot(page)).card, demoRows);
    await close();
  });

  test('the tray\'s "Read the chart" reads again; without the event the page still works and warns', async () => {
    const { page, close } = await openPage();
    await page.evaluate(() => window.__fake.listeners['tray://refresh'](null));
    await page.waitForFunction(
      () => window.__fake.calls.filter((c) => c.name === 'demo_chart').length === 2,
    );
    await close();

    const refused = await openPage({ refuseListen: true });
    assert.deepEqual(refused.warnings, [
      'tray refresh events unavailable: event listening is switched off',
    ]);
    assert.equal((await snapshot(refused.page)).headMeta, 'last run 14:37');
    await refused.close();
  });

  test('timers: a render every 30 seconds, a read every 5 minutes, whatever the reads give', async () => {
    const { page, close } = await openPage({
      answers: {
        list_instances: { value: { instances: [box], selectedId: 'box' } },
        fetch_chart: { value: { contract: 2 } },
      },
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
  test('a switch whose read fails shows no chart of the instance left behind, on the page or in the tray', async () => {
    const { page, close } = await openPage();
    await setAnswer(page, 'fetch_chart', { error: 'The chart server answered 503.' });
    await withView(
      page,
      async (view, store) => {
        view.store = store;
        await view.refresh();
      },
      { instances: [hosted], selectedId: 'ws' },
    );
    const shown = await snapshot(page);
    assert.equal(shown.banner, 'The chart server answered 503.');
    assert.equal(shown.who, 'acme-ws');
    assert.equal(shown.signOutHidden, false, 'a hosted instance with a token can sign out');
    // Demo's chart was on screen; it is not this instance's.
    assert.equal(shown.headMeta, '');
    assert.deepEqual(shown.totals, []);
    assert.deepEqual(shown.card, ['empty: Nothing to show yet. | The chart server answered 503.']);
    assert.deepEqual(shown.foot, []);
    assert.deepEqual(await lastTray(page), { title: 'acme-ws · no chart yet', lines: [] });
    // The 30-second re-render draws the same.
    await withView(page, (view) => view.render());
    assert.deepEqual((await snapshot(page)).card, shown.card);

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
    assert.equal(
      await page.$eval('#card svg path', (p) => p.getAttribute('d')),
      'M2.0 22.0 L48.0 22.0 L94.0 22.0',
    );
    await close();
  });

  test('a new chart is drawn into the rows already shown, exactly as a fresh page draws it', async () => {
    const row = (pkg, extra = {}) => ({
      package: pkg,
      metric: '30-day downloads',
      state: 'live',
      value: 100,
      delta: 5,
      series: [1, 2, 3],
      ...extra,
    });
    const first = boxChart(now - 10 * minutes, {
      totals: [
        { label: 'packages', value: 6 },
        { label: 'sources', value: 2 },
      ],
      groups: [
        {
          source: 'npm',
          state: 'live',
          answered_at: iso(now - 10 * minutes),
          readings: [
            row('a'),
            row('b', { state: 'held', held_since: iso(now - 2 * hours) }),
            row('c', { series: [7] }),
            row('gone'),
            row('twice', { value: 1 }),
            row('twice', { value: 2 }),
          ],
        },
        {
          source: 'PyPI',
          state: 'idle',
          answered_at: null,
          readings: [row('py', { note: 'added this run' })],
        },
      ],
    });
    // The groups swap, rows move, leave and arrive, and every kind of part changes.
    const second = boxChart(now - 5 * minutes, {
      totals: [{ label: 'packages', value: 7 }],
      groups: [
        {
          source: 'PyPI',
          state: 'live',
          answered_at: iso(now - 5 * minutes),
          readings: [row('py', { value: 12640, delta: -48 })],
        },
        {
          source: 'npm',
          state: 'idle',
          answered_at: null,
          readings: [
            row('c', { series: [3, 1, 2], state: 'held', held_since: iso(now - 3 * hours) }),
            row('new'),
            row('b', { series: [], delta: 0 }),
            row('a', { state: 'dead', series: [2, 2] }),
            row('twice', { value: 3 }),
            row('twice', { value: 4 }),
            row('twice', { value: 5 }),
          ],
        },
      ],
    });
    const drawn = (page) =>
      page.evaluate(() =>
        ['totals', 'card', 'foot', 'head-meta'].map((id) => document.getElementById(id).innerHTML),
      );
    const fresh = async (chart) => {
      const { page, close } = await openPage({
        answers: {
          list_instances: { value: { instances: [box], selectedId: 'box' } },
          fetch_chart: { value: chart },
        },
      });
      const html = await drawn(page);
      await close();
      return html;
    };

    const { page, close } = await openPage({
      answers: {
        list_instances: { value: { instances: [box], selectedId: 'box' } },
        fetch_chart: { value: first },
      },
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
    const kept = await page.$$eval('#card .chart-row', (rows) =>
      rows.map((el) => el.__was ?? null),
    );
    assert.deepEqual(kept, [
      'py#30-day downloads/1',
      'c#30-day downloads/1',
      null,
      'b#30-day downloads/1',
      'a#30-day downloads/1',
      'twice#30-day downloads/1',
      'twice#30-day downloads/2',
      null,
    ]);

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

  test('the 30-second re-render of the same chart ages a held reading and keeps the rest', async () => {
    const reading = (pkg, extra) => ({
      package: pkg,
      metric: 'm',
      value: 3,
      delta: 2,
      series: [1, 2],
      ...extra,
    });
    const chart = boxChart(now, {
      groups: [
        {
          source: 'npm',
          state: 'live',
          answered_at: iso(now),
          readings: [
            reading('held', { state: 'held', held_since: iso(now - 5 * hours + 10_000) }),
            reading('live', { state: 'live' }),
          ],
        },
      ],
    });
    const { page, close } = await openPage({
      answers: {
        list_instances: { value: { instances: [box], selectedId: 'box' } },
        fetch_chart: { value: chart },
      },
    });
    const drawn = () => page.$eval('#card', (card) => card.innerHTML);
    const before = await drawn();
    assert.match(before, /held 4h/);
    await page.clock.runFor(30_000);
    assert.equal(await drawn(), before.replace('held 4h', 'held 5h'));
    assert.equal((await calls(page, 'fetch_chart')).length, 1, 'drawn again without a read');
    await close();
  });

  test('long groups redrawn: rows that stay keep their element and end up as a fresh page draws them', async () => {
    const row = (pkg, value = 100) => ({
      package: pkg,
      metric: 'm',
      state: 'live',
      value,
      delta: 5,
      series: [1, 2, value],
    });
    const named = (prefix, from, to) =>
      Array.from({ length: to - from }, (_, i) => row(`${prefix}${from + i}`));
    const group = (source, readings) => ({ source, state: 'live', answered_at: null, readings });
    const first = boxChart(now, {
      groups: [group('npm', named('n', 0, 70)), group('none', []), group('PyPI', named('p', 0, 3))],
    });
    // Rows arrive at the top and leave in the middle, so most change block; a group grows past one block.
    const second = boxChart(now, {
      groups: [
        group('npm', [
          row('new0'),
          ...named('n', 0, 41),
          ...named('n', 51, 70).map((r) => ({ ...r, value: 7 })),
          row('new1'),
        ]),
        group('none', []),
        group('PyPI', named('p', 0, 40)),
      ],
    });
    const layout = (page) =>
      page.evaluate(() =>
        [...document.getElementById('card').children]
          .map((e) => e.className)
          .join(' ')
          .replace(/(chart-row)( chart-row)*/g, (run) => `${run.split(' ').length} rows`),
      );
    const { page, close } = await openPage({
      answers: {
        list_instances: { value: { instances: [box], selectedId: 'box' } },
        fetch_chart: { value: first },
      },
    });
    assert.equal(await layout(page), 'chart-header 70 rows chart-header chart-header 3 rows');
    // A hairline under every row but the card's last, and above a header that follows rows.
    const borders = await page.evaluate(() => {
      const width = (el, side) => getComputedStyle(el)[`border${side}Width`];
      const rows = [...document.querySelectorAll('#card .chart-row')];
      return {
        inside: width(rows[31], 'Bottom'),
        last: width(rows.at(-1), 'Bottom'),
        headers: [...document.querySelectorAll('#card .chart-header')].map((h) => width(h, 'Top')),
      };
    });
    assert.deepEqual(borders, { inside: '1px', last: '0px', headers: ['0px', '1px', '0px'] });

    await page.evaluate(() => {
      for (const el of document.querySelectorAll('#card .chart-row')) el.__was = el.dataset.id;
    });
    await setAnswer(page, 'fetch_chart', { value: second });
    await withView(page, (view) => view.refresh());
    assert.equal(await layout(page), 'chart-header 62 rows chart-header chart-header 40 rows');
    const kept = await page.$$eval(
      '#card .chart-row',
      (rows) => rows.filter((el) => el.__was === el.dataset.id).length,
    );
    assert.equal(kept, 60 + 3, 'every row still in the chart keeps its element');
    const { page: fresh, close: closeFresh } = await openPage({
      answers: {
        list_instances: { value: { instances: [box], selectedId: 'box' } },
        fetch_chart: { value: second },
      },
    });
    const html = (p) => p.$eval('#card', (card) => card.innerHTML);
    assert.equal(await html(page), await html(fresh));
    await closeFresh();
    await close();
  });

  test('a long chart: rows near the window come with the render, the rest in the frames after, the newest chart wins', async () => {
    const count = 400;
    // Chart v: row i reads 1000·v + i; every chart has the same rows.
    const chart = (v) =>
      boxChart(now, {
        groups: [
          {
            source: 'npm',
            state: 'live',
            answered_at: null,
            readings: Array.from({ length: count }, (_, i) => ({
              package: `p${i}`,
              metric: 'm',
              state: 'live',
              value: 1000 * v + i,
              delta: 1,
              series: [i, v, 2],
            })),
          },
        ],
      });
    const shown = (v, i) => (1000 * v + i).toLocaleString('en-US');
    // Which chart each row shows ('' for a row not written yet, '?' for a stray value).
    const versions = (page) =>
      page.$$eval('#card .chart-row .reading', (all) =>
        all.map((el, i) => {
          const t = el.textContent.replace(/,/g, '');
          return t === ''
            ? ''
            : (Number(t) - i) % 1000 === 0
              ? String((Number(t) - i) / 1000)
              : '?';
        }),
      );
    const runs = (list) =>
      list
        .map((v, i) => (i === 0 || v !== list[i - 1] ? `${i}:${v || '-'}` : null))
        .filter((x) => x !== null)
        .join(' ');
    const refresh = (page, v) =>
      setAnswer(page, 'fetch_chart', { value: chart(v) }).then(() =>
        withView(page, (view) => view.refresh()),
      );
    // The page's clock is paused: its frames and timers run only when the test says.
    const frames = (page) => page.clock.runFor(500);

    const { page, problems, close } = await openPage({
      answers: {
        list_instances: { value: { instances: [box], selectedId: 'box' } },
        fetch_chart: { value: chart(1) },
      },
    });
    // A 900-pixel window shows 14 or 15 rows; one more window's height is written below it.
    const first = await versions(page);
    const written = first.indexOf('');
    assert.ok(written >= 25 && written <= 60, `rows written with the render: ${runs(first)}`);
    assert.equal(runs(first), `0:1 ${written}:-`);
    await frames(page);
    assert.equal(runs(await versions(page)), '0:1');
    assert.equal(
      await page.$eval('#card', (card) => card.lastElementChild.querySelector('b').textContent),
      `p${count - 1}`,
    );

    // Scrolled to the middle: a new chart is written there at once, its far rows follow.
    await page.evaluate(() => document.querySelectorAll('#card .chart-row')[200].scrollIntoView());
    await refresh(page, 2);
    const middle = await versions(page);
    // Row 200 at the window's top: the window's rows and one window's height above and below.
    assert.equal(middle.slice(190, 225).join(''), '2'.repeat(35), runs(middle));
    assert.equal(middle[0], '1', 'rows far above are still to write');
    // A newer chart before those are written takes over; nothing of the one it replaced comes back.
    await refresh(page, 3);
    await frames(page);
    assert.equal(runs(await versions(page)), '0:3');
    await frames(page);
    assert.equal(runs(await versions(page)), '0:3');

    // Rows the user goes to before their slice are written before they are drawn.
    await page.evaluate(() => window.scrollTo(0, 0));
    await refresh(page, 4);
    assert.equal((await versions(page)).at(-1), '3');
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          document.addEventListener('scroll', resolve, { once: true });
          window.scrollTo(0, document.body.scrollHeight);
        }),
    );
    const atEnd = await versions(page);
    assert.equal(atEnd.slice(-20).join(''), '4'.repeat(20), runs(atEnd));
    await frames(page);
    assert.equal(runs(await versions(page)), '0:4');
    assert.equal(
      await page.$eval('#card', (card) => card.children[400].querySelector('.reading').textContent),
      shown(4, count - 1),
    );
    // The last render's rows are all written: the view says so.
    assert.equal(await withView(page, (view) => view.whole().then(() => 'whole')), 'whole');
    assert.deepEqual(problems, []);
    await close();
  });

  test('a chart that cannot be drawn is a failed read with a sentence saying why', async () => {
    const { page, close } = await openPage();
    const cases = [
      [{ contract: 2, groups: [] }, 'This chart cannot be drawn: it has no instance object.'],
      [
        { contract: 2, instance: { generated_at: iso(now) } },
        'This chart cannot be drawn: it has no groups list.',
      ],
      [
        {
          contract: 2,
          instance: { generated_at: iso(now) },
          groups: [{ source: 'npm', state: 'live' }],
        },
        'This chart cannot be drawn: group 1 (“npm”) has no readings list.',
      ],
      [
        { contract: 2, instance: {}, groups: [] },
        'This chart cannot be drawn: it does not say when it was generated (instance.generated_at is missing).',
      ],
      [
        { contract: 2, instance: { generated_at: 'last tuesday' }, groups: [] },
        'This chart cannot be drawn: instance.generated_at is not a valid date-time (“last tuesday”).',
      ],
    ];
    await setAnswer(page, 'fetch_chart', { value: boxChart(now - 5 * minutes) });
    await withView(
      page,
      async (view, store) => {
        view.store = store;
        await view.refresh();
      },
      { instances: [box], selectedId: 'box' },
    );
    const boxRows = (await snapshot(page)).card;
    for (const [chart, sentence] of cases) {
      await setAnswer(page, 'fetch_chart', { value: chart });
      await withView(page, (view) => view.refresh());
      const shown = await snapshot(page);
      assert.equal(shown.banner, sentence);
      assert.deepEqual(shown.card, boxRows, "the instance's earlier chart stays");
    }
    await close();
  });

  test('an empty chart shows each of its three empty states', async () => {
    const { page, close } = await openPage({
      answers: {
        list_instances: { value: { instances: [box], selectedId: 'box' } },
        fetch_chart: 'defer',
      },
      settle: false,
    });
    const cases = [
      [
        { runs_recorded: 3, next_run_at: iso(now + 12 * minutes) },
        'Add a package to start.',
        ['3 runs on record', 'next run in 12m'],
      ],
      [
        { runs_recorded: 0, next_run_at: iso(now + 12 * minutes) },
        'First run in 12m.',
        ['0 runs on record', 'next run in 12m'],
      ],
      [{ next_run_at: iso(now - 3 * minutes) }, 'First run 3m ago.', ['', 'next run 3m ago']],
      [{ runs_recorded: null }, 'Waiting for the first run.', ['', '']],
    ];
    for (const [instance, detail, foot] of cases) {
      await page.waitForFunction(() => window.__fake.deferred.length === 1);
      await page.evaluate((chart) => window.__fake.deferred.pop().resolve(chart), {
        contract: 2,
        instance: { generated_at: iso(now - hours), ...instance },
        groups: [],
      });
      await page.waitForFunction(
        () => document.getElementById('refresh-btn').getAttribute('data-busy') === '',
      );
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
      groups: [
        {
          source: `<b>npm</b>${evil}`,
          state: 'live',
          answered_at: null,
          readings: [
            {
              package: `<i>pkg</i>${evil}`,
              metric: `<u>m</u>`,
              state: 'constructor',
              value: 2,
              delta: null,
              series: [1, 2],
              note: `${evil} note`,
            },
          ],
        },
      ],
    });
    const { page, problems, close } = await openPage({
      answers: {
        list_instances: {
          value: { instances: [{ ...box, name: `<b>x</b>${evil}` }], selectedId: 'box' },
        },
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

  test("overlapping refreshes: a result that arrives after a later refresh's result is dropped", async () => {
    const { page, close } = await openPage();
    await withView(
      page,
      (view, store) => {
        view.store = store;
      },
      { instances: [box], selectedId: 'box' },
    );
    await setAnswer(page, 'fetch_chart', 'defer');
    const started = withView(page, (view) => Promise.all([view.refresh(), view.refresh()]));
    await page.waitForFunction(() => window.__fake.deferred.length === 2);
    assert.equal((await snapshot(page)).busy, '1');
    // The later refresh answers first with a chart; the earlier one then fails.
    await page.evaluate(
      (chart) => window.__fake.deferred[1].resolve(chart),
      boxChart(now - 2 * minutes),
    );
    await page.evaluate(() => window.__fake.deferred[0].reject(new Error('late failure')));
    await started;
    const shown = await snapshot(page);
    assert.equal(shown.banner, null);
    assert.equal(shown.headMeta, 'last run 14:35');
    await close();
  });
});

describe('appearance', () => {
  const look = (page) =>
    page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      lockupInk: document
        .querySelector('#brand svg')
        .outerHTML.match(/#(F1EFE9|141311)/i)[1]
        .toUpperCase(),
      checked: [...document.querySelectorAll('input[name=appearance]')]
        .filter((r) => r.checked)
        .map((r) => r.value),
      windowThemes: window.__fake.calls
        .filter((c) => c.name === 'window.set_theme')
        .map((c) => c.args.theme),
      stored: localStorage.getItem('appearance.v1'),
    }));

  test('first start is dark everywhere, with nothing stored', async () => {
    const { page, close } = await openPage({ colorScheme: 'light' });
    assert.deepEqual(await look(page), {
      theme: null,
      lockupInk: 'F1EFE9',
      checked: ['dark'],
      windowThemes: ['dark'],
      stored: null,
    });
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
      assert.deepEqual(
        [seen.theme, seen.lockupInk, seen.windowThemes.at(-1)],
        [theme, ink, theme ?? 'dark'],
        stored,
      );
      assert.deepEqual(seen.checked, checked.length ? checked : ['dark'], stored);
      await close();
    }
  });

  test('"system" follows the system preference; "light" and "dark" ignore it', async () => {
    const { page, close } = await openPage({ stored: 'system', colorScheme: 'dark' });
    assert.deepEqual(await look(page), {
      theme: null,
      lockupInk: 'F1EFE9',
      checked: ['system'],
      windowThemes: ['dark'],
      stored: 'system',
    });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(
      () => document.documentElement.getAttribute('data-theme') === 'light',
    );
    assert.deepEqual(await look(page), {
      theme: 'light',
      lockupInk: '141311',
      checked: ['system'],
      windowThemes: ['dark', 'light'],
      stored: 'system',
    });
    assert.equal(
      await page.$eval('#identity svg rect', (r) => getComputedStyle(r).fill),
      'rgb(22, 22, 26)',
      'the avatar follows the tokens without being redrawn',
    );

    // Choosing Dark by its label stores it and stops following the system.
    await page.evaluate(() => (document.getElementById('sheet').hidden = false));
    await page.click('.seg label:has(input[value=dark])');
    assert.deepEqual(await look(page), {
      theme: null,
      lockupInk: 'F1EFE9',
      checked: ['dark'],
      windowThemes: ['dark', 'light', 'dark'],
      stored: 'dark',
    });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    assert.deepEqual((await look(page)).windowThemes, ['dark', 'light', 'dark']);
    await close();
  });
});

describe('instances sheet', () => {
  const demoKind = { id: 'old-demo', name: 'Old demo', url: '', kind: 'demo', hasToken: false };
  const third = {
    id: 'third',
    name: 'third-box',
    url: 'http://127.0.0.1:7/dorv.json',
    kind: 'selfHosted',
    hasToken: false,
  };

  /** The list as the user sees it: name | subtitle | tick | remove. */
  const rows = (page) =>
    page.$$eval('#instance-list > li', (all) =>
      all.map((li) =>
        [
          li.className,
          li.querySelector('.instance-row__text > b').textContent,
          li.querySelector('.instance-row__text > div').textContent,
          li.querySelector('.tick')?.textContent ?? '',
          li.querySelector('button.text-btn.danger')?.textContent ?? '',
        ].join(' | '),
      ),
    );
  const sheetShown = (page) => page.$eval('#sheet', (e) => !e.hidden);
  const storeCopy = (page) => withView(page, (view) => view.store);
  /** Names of the calls made since `from`, the chart reads and tray updates left out. */
  const chain = async (page, from) =>
    (await page.evaluate(() => window.__fake.calls.map((c) => c.name)))
      .slice(from)
      .filter((n) => n !== 'update_tray');
  const callCount = (page) => page.evaluate(() => window.__fake.calls.length);

  async function openSheet(page) {
    await page.click('#identity');
    await page.click('#menu-instances');
  }

  test('lists Demo first, then the stored instances but a "demo" kind; opens and closes as a dialog', async () => {
    const { page, close } = await openPage({ store: { instances: [], selectedId: null } });
    await openSheet(page);
    assert.equal(await page.$eval('#identity-menu', (d) => d.open), false, 'the menu closes');
    assert.deepEqual(await rows(page), ['instance-row | Demo | bundled sample chart | ✓ | ']);
    await page.click('.sheet-head h2');
    await page.click('.appearance');
    assert.equal(await sheetShown(page), true, 'a click inside keeps it open');
    await page.mouse.click(10, 450);
    assert.equal(await sheetShown(page), false, 'a click on the backdrop closes it');
    await close();

    const stored = { instances: [box, demoKind, hosted], selectedId: 'ws' };
    const other = await openPage({ store: stored });
    await openSheet(other.page);
    assert.deepEqual(await rows(other.page), [
      'instance-row | Demo | bundled sample chart |  | ',
      `instance-row | acme-box | ${box.url} |  | Remove`,
      `instance-row | acme-ws | ${hosted.url} | ✓ | Remove`,
    ]);
    await other.page.click('#sheet-close');
    assert.equal(await sheetShown(other.page), false, '"Done" closes it');
    await other.close();
  });

  test('a row click selects and reads; "Remove" deletes without selecting', async () => {
    const { page, close } = await openPage({
      store: { instances: [box, hosted, third], selectedId: 'box' },
      answers: { fetch_chart: { value: boxChart(now) } },
    });
    await openSheet(page);
    const reads = async () =>
      (await calls(page, 'fetch_chart')).length + (await calls(page, 'demo_chart')).length;

    // The row already selected is picked again all the same.
    let from = await callCount(page);
    let before = await reads();
    await page.click('#instance-list > li:nth-child(2) b');
    await page.waitForFunction((n) => window.__fake.calls.length > n + 1, from);
    await settled(page);
    assert.deepEqual(await chain(page, from), ['select_instance', 'fetch_chart']);
    assert.equal(await reads(), before + 1);

    await page.click('#instance-list > li:nth-child(3)');
    await settled(page);
    assert.deepEqual((await calls(page, 'select_instance')).at(-1).args, { id: 'ws' });
    assert.equal((await rows(page))[2], `instance-row | acme-ws | ${hosted.url} | ✓ | Remove`);
    assert.equal(await sheetShown(page), true, 'the sheet stays open');

    // Removing another instance leaves the tick, and reads again.
    from = await callCount(page);
    before = await reads();
    await page.click('#instance-list > li:nth-child(4) button');
    await page.waitForFunction(() => document.querySelectorAll('#instance-list > li').length === 3);
    await settled(page);
    assert.deepEqual(await chain(page, from), ['delete_instance', 'fetch_chart']);
    assert.deepEqual((await calls(page, 'delete_instance')).at(-1).args, { id: 'third' });
    assert.equal(await reads(), before + 1);
    assert.equal((await rows(page))[2], `instance-row | acme-ws | ${hosted.url} | ✓ | Remove`);

    // Removing the selected one leaves Demo ticked and the Demo chart shown.
    await page.click('#instance-list > li:nth-child(3) button');
    await page.waitForFunction(() => document.querySelectorAll('#instance-list > li').length === 2);
    await settled(page);
    assert.deepEqual(await rows(page), [
      'instance-row | Demo | bundled sample chart | ✓ | ',
      `instance-row | acme-box | ${box.url} |  | Remove`,
    ]);
    assert.equal((await snapshot(page)).who, 'Demo');
    await page.waitForFunction(() => window.__fake.calls.at(-2)?.name === 'demo_chart');
    assert.deepEqual(await storeCopy(page), { instances: [box], selectedId: null });
    await close();
  });

  test('add by hand: trimmed name and address, the token as typed, a fresh UUID, selected and read', async () => {
    const { page, close } = await openPage({
      store: { instances: [], selectedId: null },
      answers: { fetch_chart: { value: boxChart(now) } },
    });
    await openSheet(page);
    const url = page.url();
    const fill = async (name, address, token) => {
      await page.fill('#f-name', name);
      await page.fill('#f-url', address);
      await page.fill('#f-token', token);
    };

    // A name or an address of spaces only saves nothing, and says nothing.
    for (const [name, address] of [
      ['   ', 'http://127.0.0.1:9/dorv.json'],
      ['box', '  '],
      ['', ''],
    ]) {
      const from = await callCount(page);
      await fill(name, address, 'secret');
      await page.click('#f-save');
      await page.press('#f-name', 'Enter');
      await page.waitForTimeout(50);
      assert.deepEqual(
        await chain(page, from),
        [],
        `nothing for ${JSON.stringify([name, address])}`,
      );
    }

    const from = await callCount(page);
    await fill('  my box ', ' http://127.0.0.1:9/dorv.json  ', '  ');
    await page.press('#f-token', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#instance-list > li').length === 2);
    await settled(page);
    assert.deepEqual(await chain(page, from), ['save_instance', 'select_instance', 'fetch_chart']);
    const [save] = await calls(page, 'save_instance');
    const id = save.args.instance.id;
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual(save.args, {
      instance: {
        id,
        name: 'my box',
        url: 'http://127.0.0.1:9/dorv.json',
        kind: 'selfHosted',
        hasToken: false,
      },
      token: '  ',
    });
    assert.deepEqual((await calls(page, 'select_instance'))[0].args, { id });
    assert.deepEqual((await calls(page, 'fetch_chart')).at(-1).args, {
      url: 'http://127.0.0.1:9/dorv.json',
      instanceId: id,
    });
    assert.deepEqual(
      await page.$$eval('#f-name, #f-url, #f-token', (all) => all.map((i) => i.value)),
      ['', '', ''],
    );
    assert.equal(
      (await rows(page))[1],
      'instance-row | my box | http://127.0.0.1:9/dorv.json | ✓ | Remove',
    );
    assert.equal(page.url(), url, 'the page never navigates');

    // An empty token field sends null; an address the browser would not
    // call a URL is still the native side's to judge.
    await fill('b', '127.0.0.1:8080/dorv.json', '');
    await page.click('#f-save');
    await page.waitForFunction(
      () => window.__fake.calls.filter((c) => c.name === 'save_instance').length === 2,
    );
    const save2 = (await calls(page, 'save_instance'))[1];
    assert.deepEqual(
      [save2.args.instance.url, save2.args.token],
      ['127.0.0.1:8080/dorv.json', null],
    );
    await close();
  });

  test('sign in: waits for the browser, selects the new instance, reads it; a failure is shown as said', async () => {
    const signedIn = {
      id: '0123456789abcdef',
      name: 'acme-ws',
      url: 'https://ws.example.test/dorv.json',
      kind: 'hosted',
      hasToken: true,
    };
    const { page, close } = await openPage({
      store: { instances: [box], selectedId: 'box' },
      answers: { sign_in_hosted: 'defer', fetch_chart: { value: boxChart(now) } },
    });
    await openSheet(page);
    const block = () =>
      page.evaluate(() => ({
        waiting: document.querySelector('.signin').classList.contains('is-waiting'),
        note: document.getElementById('signin-note').hidden
          ? null
          : document.getElementById('signin-note').textContent,
        error: document.getElementById('signin-note').classList.contains('is-error'),
        host: document.getElementById('f-host').value,
      }));

    // An empty address does nothing; Return in the field does nothing.
    let from = await callCount(page);
    await page.fill('#f-host', '   ');
    await page.click('#signin-go');
    await page.fill('#f-host', 'https://ws.example.test');
    await page.press('#f-host', 'Enter');
    await page.waitForTimeout(50);
    assert.deepEqual(await chain(page, from), []);
    assert.deepEqual(await block(), {
      waiting: false,
      note: null,
      error: false,
      host: 'https://ws.example.test',
    });

    await page.fill('#f-host', '  https://ws.example.test/ ');
    await page.click('#signin-go');
    await page.waitForFunction(() => window.__fake.deferred.length === 1);
    assert.deepEqual((await calls(page, 'sign_in_hosted'))[0].args, {
      baseUrl: 'https://ws.example.test/',
    });
    assert.deepEqual(await block(), {
      waiting: true,
      note: 'Waiting for your browser…',
      error: false,
      host: '  https://ws.example.test/ ',
    });
    await setAnswer(page, 'fetch_chart', 'defer');
    from = await callCount(page);
    // The native side has stored the new instance at the end of the list.
    await page.evaluate((added) => {
      window.__fake.store.instances.push(added);
      window.__fake.deferred.pop().resolve(structuredClone(window.__fake.store));
    }, signedIn);
    await page.waitForFunction(() => window.__fake.deferred.length === 1);
    assert.deepEqual(await chain(page, from), ['select_instance', 'fetch_chart']);
    assert.deepEqual((await calls(page, 'select_instance')).at(-1).args, { id: signedIn.id });
    assert.equal((await block()).waiting, true, 'dimmed until the new chart has been read');
    assert.equal((await block()).note, null);
    assert.equal((await rows(page))[2], `instance-row | acme-ws | ${signedIn.url} | ✓ | Remove`);
    await page.evaluate((chart) => window.__fake.deferred.pop().resolve(chart), boxChart(now));
    await page.waitForFunction(
      () => !document.querySelector('.signin').classList.contains('is-waiting'),
    );

    // The user cancels in the browser: the sentence, in the dead colour, the block usable again.
    await setAnswer(page, 'sign_in_hosted', { error: 'Sign-in was cancelled.' });
    const storeBefore = await storeCopy(page);
    await page.click('#signin-go');
    await page.waitForFunction(() =>
      document.getElementById('signin-note').classList.contains('is-error'),
    );
    assert.deepEqual(await block(), {
      waiting: false,
      note: 'Sign-in was cancelled.',
      error: true,
      host: '  https://ws.example.test/ ',
    });
    assert.equal(await computed(page, '#signin-note', 'color'), 'rgb(240, 120, 126)');
    assert.deepEqual(await storeCopy(page), storeBefore);

    // The sign-in stores the instance, but selecting it fails: the copy is the
    // sign-in's answer, the list is not rebuilt, the failure is shown.
    const again = { ...signedIn, id: 'fedcba9876543210' };
    const answered = { instances: [box, signedIn, again], selectedId: signedIn.id };
    await setAnswer(page, 'sign_in_hosted', { value: answered });
    await setAnswer(page, 'select_instance', { error: 'could not write the store: disk full' });
    const listBefore = await rows(page);
    await page.click('#signin-go');
    await page.waitForFunction(() =>
      document.getElementById('signin-note').textContent.startsWith('could not'),
    );
    assert.deepEqual(await block(), {
      waiting: false,
      note: 'could not write the store: disk full',
      error: true,
      host: '  https://ws.example.test/ ',
    });
    assert.deepEqual(await storeCopy(page), answered);
    assert.deepEqual(await rows(page), listBefore);
    await close();
  });

  test('"Sign out" is offered only for a hosted instance with a token, and goes back to Demo', async () => {
    for (const [instance, shown] of [
      [box, false],
      [{ ...hosted, hasToken: false }, false],
      [hosted, true],
    ]) {
      const { page, close } = await openPage({
        store: { instances: [instance], selectedId: instance.id },
        answers: { fetch_chart: { value: boxChart(now) } },
      });
      assert.equal(
        (await snapshot(page)).signOutHidden,
        !shown,
        `${instance.kind} ${instance.hasToken}`,
      );
      if (shown) {
        await page.click('#identity');
        const from = await callCount(page);
        await page.click('#menu-signout');
        await page.waitForFunction(
          () => document.querySelector('#identity .identity__who b').textContent === 'Demo',
        );
        await settled(page);
        assert.deepEqual(await chain(page, from), [
          'delete_instance',
          'select_instance',
          'demo_chart',
        ]);
        assert.deepEqual((await calls(page, 'delete_instance'))[0].args, { id: 'ws' });
        assert.deepEqual((await calls(page, 'select_instance'))[0].args, { id: 'demo' });
        assert.equal(await page.$eval('#identity-menu', (d) => d.open), false);
        assert.equal((await snapshot(page)).signOutHidden, true);
      }
      await close();
    }
    // Demo itself.
    const { page, close } = await openPage();
    assert.equal((await snapshot(page)).signOutHidden, true);
    await close();
  });

  test('a failure in the middle of a chain stops it: nothing rebuilt, the form kept, the hand form says why', async () => {
    const failure =
      'keychain unavailable: The name org.freedesktop.secrets was not provided by any .service files';
    const start = { instances: [box, hosted], selectedId: 'ws' };
    const cases = [
      // what, failing command, action, the commands made
      [
        'pick',
        'select_instance',
        (p) => p.click('#instance-list > li:nth-child(2)'),
        ['select_instance'],
      ],
      [
        'remove',
        'delete_instance',
        (p) => p.click('#instance-list > li:nth-child(2) button'),
        ['delete_instance'],
      ],
      ['save', 'save_instance', (p) => p.click('#f-save'), ['save_instance']],
      [
        'select after save',
        'select_instance',
        (p) => p.click('#f-save'),
        ['save_instance', 'select_instance'],
      ],
      [
        'sign out',
        'delete_instance',
        async (p) => {
          await p.click('#sheet-close');
          await p.click('#identity');
          await p.click('#menu-signout');
        },
        ['delete_instance'],
      ],
      [
        'select after sign out',
        'select_instance',
        async (p) => {
          await p.click('#sheet-close');
          await p.click('#identity');
          await p.click('#menu-signout');
        },
        ['delete_instance', 'select_instance'],
      ],
    ];
    for (const [what, failing, act, made] of cases) {
      const { page, warnings, close } = await openPage({
        store: structuredClone(start),
        answers: { fetch_chart: { value: boxChart(now) } },
      });
      await openSheet(page);
      await page.fill('#f-name', ' typed ');
      await page.fill('#f-url', 'http://127.0.0.1:9/x.json');
      await page.fill('#f-token', 'tok');
      await setAnswer(page, failing, { error: failure });
      const listBefore = await rows(page);
      const from = await callCount(page);
      await act(page);
      for (let waited = 0; warnings.length === 0 && waited < 5000; waited += 20)
        await page.waitForTimeout(20);
      await page.waitForTimeout(50);
      assert.deepEqual(await chain(page, from), made, what);
      assert.deepEqual(await rows(page), listBefore, `${what}: the list is not rebuilt`);
      assert.deepEqual(
        await page.$$eval('#f-name, #f-url, #f-token', (all) => all.map((i) => i.value)),
        [' typed ', 'http://127.0.0.1:9/x.json', 'tok'],
        `${what}: the form keeps what was typed`,
      );
      assert.equal(warnings.length, 1, `${what}: one console warning`);
      assert.ok(warnings[0].endsWith(failure), `${what}: ${warnings[0]}`);
      const note = await page.$eval('#instance-form > .form-note', (n) => [
        n.classList.contains('is-error'),
        n.textContent,
      ]);
      const byHand = what.includes('save');
      assert.deepEqual(
        note,
        byHand ? [true, failure] : [false, note[1]],
        `${what}: the form's note`,
      );
      // After "save" the store copy is the save's answer; otherwise untouched.
      const copy = await storeCopy(page);
      if (what === 'select after save') assert.equal(copy.instances.length, 3);
      else if (what === 'select after sign out')
        assert.deepEqual(copy, { instances: [box], selectedId: null });
      else assert.deepEqual(copy, start, what);

      if (byHand) {
        assert.equal(
          await computed(page, '#instance-form > .form-note', 'color'),
          'rgb(240, 120, 126)',
        );
        // Opening the sheet again puts the note's own text back; so does the next good save.
        await page.click('#sheet-close');
        await openSheet(page);
        assert.equal(
          await page.$eval('#instance-form > .form-note', (n) => n.innerHTML),
          'The full URL of <code>dorv.json</code>. A tailnet or LAN address over plain HTTP is fine. ' +
            'A token is stored in your system keychain, never in the instance record.',
        );
        await page.click('#f-save');
        await page.waitForFunction(() =>
          document.querySelector('#instance-form > .form-note').classList.contains('is-error'),
        );
        await setAnswer(page, failing, null);
        await page.click('#f-save');
        await page.waitForFunction(
          () =>
            !document.querySelector('#instance-form > .form-note').classList.contains('is-error'),
        );
        assert.equal(
          await page.$eval('#instance-form > .form-note code', (c) => c.textContent),
          'dorv.json',
        );
      }
      await close();
    }
  });
});

describe('keyboard', () => {
  /** A name for the focused element: its id, or what it is in the list. */
  const focused = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      const row = el?.closest('.instance-row');
      if (row) return (el.tagName === 'BUTTON' ? 'remove:' : 'row:') + row.dataset.id;
      if (el?.type === 'radio') return 'radio:' + el.value;
      return el?.id || el?.tagName;
    });

  /**
   * The focus ring of the element `selector` names, drawn by its outline or
   * by its ::after's: its style, and how far (px) it stays inside every
   * ancestor that clips (negative: clipped). A scroller's right edge keeps
   * room for the overlay scrollbar WebKitGTK draws over its content (14 px
   * wide when pointed at, and a pixel of its edge), where Chromium's
   * scrollbar takes room beside the content.
   */
  const ring = (page, selector) =>
    page.$eval(selector, (el) => {
      const px = (v) => parseFloat(v) || 0;
      const own = getComputedStyle(el);
      const after = getComputedStyle(el, '::after');
      const drawn = own.outlineStyle !== 'none' ? own : after;
      if (drawn.outlineStyle === 'none') return null;
      const r = el.getBoundingClientRect();
      let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      if (drawn === after) {
        // Placed in the element's padding box.
        const left = r.left + el.clientLeft;
        const top = r.top + el.clientTop;
        box = {
          left: left + px(after.left),
          top: top + px(after.top),
          right: left + el.clientWidth - px(after.right),
          bottom: top + el.clientHeight - px(after.bottom),
        };
      }
      const grow = px(drawn.outlineWidth) + px(drawn.outlineOffset);
      const outer = {
        left: box.left - grow,
        top: box.top - grow,
        right: box.right + grow,
        bottom: box.bottom + grow,
      };
      let room = Infinity;
      let by = '';
      for (let a = el.parentElement; a !== null; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const ar = a.getBoundingClientRect();
        const left = ar.left + a.clientLeft;
        const top = ar.top + a.clientTop;
        const scrollbar = s.overflowY === 'auto' || s.overflowY === 'scroll' ? 15 : 0;
        const right = Math.min(left + a.clientWidth, ar.right - px(s.borderRightWidth) - scrollbar);
        const sides = {
          left: outer.left - left,
          top: outer.top - top,
          right: right - outer.right,
          bottom: top + a.clientHeight - outer.bottom,
        };
        for (const [side, value] of Object.entries(sides)) {
          if (value < room) [room, by] = [value, `${a.className || a.tagName}'s ${side}`];
        }
      }
      return {
        style: [drawn.outlineStyle, drawn.outlineWidth, drawn.outlineColor],
        room,
        by,
      };
    });

  test('the sheet takes the focus, keeps Tab inside, works from the keys and gives the focus back', async () => {
    const { page, close } = await openPage({
      store: { instances: [box, hosted], selectedId: 'box' },
      answers: { fetch_chart: { value: boxChart(now) } },
    });
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'identity');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'menu-instances');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'row:box', 'the focus moves to the selected instance');
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), true);

    const cycle = [
      'row:box',
      'remove:box',
      'row:ws',
      'remove:ws',
      'radio:dark',
      'autostart',
      'f-host',
      'signin-go',
      'f-name',
      'f-url',
      'f-token',
      'f-save',
      'sheet-close',
      'row:demo',
      'row:box',
    ];
    const forward = [await focused(page)];
    for (let i = 1; i < cycle.length; i++) {
      await page.keyboard.press('Tab');
      forward.push(await focused(page));
    }
    assert.deepEqual(forward, cycle);
    const backward = [await focused(page)];
    for (let i = 1; i < cycle.length; i++) {
      await page.keyboard.press('Shift+Tab');
      backward.push(await focused(page));
    }
    assert.deepEqual(backward, [...cycle].reverse());

    // The design's focus ring on a row, whole: clear of the sheet's edges
    // and of its scrollbar.
    const rowRing = await ring(page, '.instance-row:focus');
    assert.deepEqual(rowRing?.style, ['solid', '2px', 'rgb(90, 169, 240)']);
    assert.ok(
      rowRing.room >= 0,
      `the row's ring is clipped by ${-rowRing.room} px at ${rowRing.by}`,
    );

    // Return on a row picks it, and the keyboard stays on it after the rebuild.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'row:ws');
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => document.querySelector('.instance-row[data-id="ws"] .tick') !== null,
    );
    assert.equal(await focused(page), 'row:ws');
    await page.keyboard.press(' ');
    await page.waitForFunction(
      () => window.__fake.calls.filter((c) => c.name === 'select_instance').length === 2,
    );

    // The appearance radios move with the arrow keys, as native radios do.
    while ((await focused(page)) !== 'radio:dark') await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(page), 'radio:system');
    assert.equal(await page.evaluate(() => localStorage.getItem('appearance.v1')), 'system');
    for (const value of ['dark', 'light', 'system']) {
      await page.focus(`input[value=${value}]`);
      const segmentRing = await ring(page, `input[value=${value}] + span`);
      assert.equal(segmentRing?.style[0], 'solid', value);
      assert.ok(
        segmentRing.room >= 0,
        `${value}'s ring is clipped by ${-segmentRing.room} px at ${segmentRing.by}`,
      );
    }

    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#sheet', (e) => e.hidden), true);
    assert.equal(await focused(page), 'identity');
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), false);
    await close();
  });
});

describe('system appearance from the native side', () => {
  const themeNow = (page) =>
    page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      lockupInk: document
        .querySelector('#brand svg')
        .outerHTML.match(/#(F1EFE9|141311)/i)[1]
        .toUpperCase(),
      windowThemes: window.__fake.calls
        .filter((c) => c.name === 'window.set_theme')
        .map((c) => c.args.theme),
    }));
  const desktopSays = (page, scheme) =>
    page.evaluate((s) => window.__fake.listeners['system://color-scheme'](s), scheme);

  test('"system" follows the desktop\'s scheme as the native side reports it, not the webview\'s', async () => {
    // The webview's media query says light (it follows the window's own theme): ignored.
    const { page, close } = await openPage({
      stored: 'system',
      colorScheme: 'light',
      answers: { 'system.color_scheme': { value: 'dark' } },
    });
    assert.deepEqual(await themeNow(page), {
      theme: null,
      lockupInk: 'F1EFE9',
      windowThemes: ['dark'],
    });
    await desktopSays(page, 'light');
    assert.deepEqual(await themeNow(page), {
      theme: 'light',
      lockupInk: '141311',
      windowThemes: ['dark', 'light'],
    });
    await desktopSays(page, 'dark');
    assert.deepEqual(await themeNow(page), {
      theme: null,
      lockupInk: 'F1EFE9',
      windowThemes: ['dark', 'light', 'dark'],
    });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    assert.equal((await themeNow(page)).windowThemes.length, 3);

    // With "dark" chosen the desktop's changes are ignored; back on "system" its last word counts.
    await page.evaluate(() => {
      document.getElementById('sheet').hidden = false;
    });
    await page.click('.seg label:has(input[value=dark])');
    await desktopSays(page, 'light');
    assert.deepEqual(await themeNow(page), {
      theme: null,
      lockupInk: 'F1EFE9',
      windowThemes: ['dark', 'light', 'dark', 'dark'],
    });
    await page.click('.seg label:has(input[value=system])');
    assert.equal((await themeNow(page)).theme, 'light');
    await close();

    const light = await openPage({
      stored: 'system',
      answers: { 'system.color_scheme': { value: 'light' } },
    });
    assert.deepEqual(await themeNow(light.page), {
      theme: 'light',
      lockupInk: '141311',
      windowThemes: ['light'],
    });
    await light.close();
  });
});

describe('header and clock', () => {
  test("the header's controls take presses under the title strip's reach", async () => {
    const { page, close } = await openPage({ viewport: { width: 820, height: 480 } });
    await page.evaluate(() => window.scrollTo(0, 20));
    for (const selector of ['#refresh-btn', '#identity']) {
      const r = await page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
      assert.ok(r.top < 30, `${selector} reaches under the strip`);
      const x = r.left + r.width / 2;
      const y = Math.max(r.top + 2, 15);
      assert.equal(
        await page.evaluate(
          ([px, py, sel]) => document.elementFromPoint(px, py).closest(sel) !== null,
          [x, y, selector],
        ),
        true,
      );
      const reads = (await calls(page, 'demo_chart')).length;
      await page.mouse.click(x, y);
      if (selector === '#refresh-btn') {
        await page.waitForFunction(
          (n) => window.__fake.calls.filter((c) => c.name === 'demo_chart').length > n,
          reads,
        );
      } else {
        assert.equal(await page.$eval('#identity-menu', (d) => d.open), true);
      }
    }
    assert.deepEqual(await calls(page, 'window.start_dragging'), []);
    await page.mouse.click(400, 10);
    assert.equal(
      (await calls(page, 'window.start_dragging')).length,
      1,
      'the strip itself still drags',
    );
    await close();
  });

  test('clock times follow a change of time zone at the next render', async () => {
    // The zone changes under the running page, as the system's does when a laptop travels.
    const { page, close } = await openPage({ zone: null });
    const cdp = await page.context().newCDPSession(page);
    const travel = async (zone) => {
      await cdp.send('Emulation.setTimezoneOverride', { timezoneId: '' });
      await cdp.send('Emulation.setTimezoneOverride', { timezoneId: zone });
      await withView(page, (view) => view.render());
    };
    await travel(timezoneId);
    assert.equal((await snapshot(page)).headMeta, 'last run 14:37');
    await travel('Asia/Kolkata');
    const shown = await snapshot(page);
    assert.equal(shown.headMeta, 'last run 01:07');
    assert.equal(shown.card[0], 'group npm [live-dot] @01:07');
    assert.equal((await lastTray(page)).title, 'Demo · last run 01:07');
    await close();
  });
});

describe('update notice', () => {
  const update = {
    rid: 7,
    currentVersion: '0.4.1',
    version: '0.4.2',
    date: null,
    body: null,
    rawJson: {},
  };
  const sixHours = 21_600_000;
  const notice = (page) =>
    page.evaluate(() => ({
      shown: !document.getElementById('update').hidden,
      text: document.getElementById('update-text').textContent,
      button: document.getElementById('update-go').textContent,
      enabled: !document.getElementById('update-go').disabled,
    }));
  const settle = (page, name, outcome) =>
    page.evaluate(
      ([n, o]) => {
        const i = window.__fake.deferred.findIndex((d) => d.name === n);
        const [call] = window.__fake.deferred.splice(i, 1);
        if ('error' in o) call.reject(new Error(o.error));
        else call.resolve(o.value);
      },
      [name, outcome],
    );

  test('an update found at start is shown after the first chart, and no check follows once it is held', async () => {
    const { page, close } = await openPage({ answers: { 'updater.check': { value: update } } });
    await page.waitForFunction(() => !document.getElementById('update').hidden);
    assert.deepEqual(await notice(page), {
      shown: true,
      text: 'Dorv 0.4.2 is ready.',
      button: 'Restart to update',
      enabled: true,
    });
    const names = await page.evaluate(() => window.__fake.calls.map((c) => c.name));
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
    assert.deepEqual(await notice(page), {
      shown: true,
      text: 'Dorv 0.4.2 is ready.',
      button: 'Updating…',
      enabled: false,
    });
    await page.click('#update-go', { force: true });
    assert.equal(
      (await calls(page, 'updater.download_and_install')).length,
      1,
      'one installation at a time',
    );

    await settle(page, 'updater.download_and_install', {
      error: 'Download request failed with status: 404',
    });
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
    assert.deepEqual(
      (await calls(page, 'updater.download_and_install')).map((c) => c.args.rid),
      [7, 7],
    );
    assert.equal((await calls(page, 'updater.check')).length, 1);
    await close();
  });

  test('with no update, or a failing check, the note stays hidden and the check runs again six hours later', async () => {
    const { page, warnings, close } = await openPage({
      answers: {
        'updater.check': { error: 'could not reach the release host: Connection refused' },
      },
    });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'updater.check'));
    assert.deepEqual(warnings, [
      'update check failed: could not reach the release host: Connection refused',
    ]);
    await setAnswer(page, 'updater.check', { value: null });
    await page.clock.fastForward(sixHours - 1000);
    assert.equal((await calls(page, 'updater.check')).length, 1);
    await page.clock.fastForward(1000);
    assert.equal((await calls(page, 'updater.check')).length, 2);
    assert.equal((await notice(page)).shown, false);
    await close();
  });
});

describe('accessibility, contrast and zoom', () => {
  test('a package name cut short by its column shows whole on hover', async () => {
    const name = '@acme/an-unusually-long-package-name-for-the-command-line';
    const chart = boxChart(now);
    chart.groups[0].readings[0].package = name;
    const { page, close } = await openPage({
      viewport: { width: 420, height: 900 },
      store: { instances: [box], selectedId: 'box' },
      answers: { fetch_chart: { value: chart } },
    });
    const shown = await page.$eval('.chart-row__pkg b', (b) => ({
      title: b.title,
      text: b.textContent,
      cut: b.scrollWidth > b.clientWidth,
    }));
    assert.deepEqual(shown, { title: name, text: name, cut: true });
    await close();
  });

  test('the identity menu: Down goes in, arrows move, Escape and a click outside close it', async () => {
    const { page, close } = await openPage({
      store: { instances: [hosted], selectedId: 'ws' },
      answers: { fetch_chart: { value: boxChart(now) } },
    });
    const state = () =>
      page.evaluate(() => ({
        open: document.getElementById('identity-menu').open,
        expanded: document.getElementById('identity').getAttribute('aria-expanded'),
        title: document.getElementById('identity').getAttribute('title'),
        label: document.getElementById('identity').getAttribute('aria-label'),
        focus: document.activeElement?.id,
      }));
    assert.deepEqual(await state(), {
      open: false,
      expanded: 'false',
      title: 'This instance',
      label: 'acme-ws',
      focus: '',
    });
    await page.focus('#identity');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await state(), {
      open: true,
      expanded: 'true',
      title: null, // its tooltip would cover the first item
      label: 'acme-ws',
      focus: 'menu-instances',
    });
    await page.keyboard.press('ArrowDown');
    assert.equal((await state()).focus, 'menu-signout');
    await page.keyboard.press('ArrowDown');
    assert.equal((await state()).focus, 'menu-instances', 'the arrows wrap');
    await page.keyboard.press('End');
    assert.equal((await state()).focus, 'menu-signout');
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), {
      open: false,
      expanded: 'false',
      title: 'This instance',
      label: 'acme-ws',
      focus: 'identity',
    });
    await page.click('#identity');
    assert.equal((await state()).open, true);
    await page.mouse.click(100, 500);
    assert.equal((await state()).open, false, 'a click elsewhere closes it');
    await close();
  });

  test('Tab and Shift+Tab go round the page without a stop on nothing', async () => {
    const { page, close } = await openPage();
    const stops = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(stops, ['refresh-btn', 'identity', 'refresh-btn', 'identity', 'refresh-btn']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'identity');
    await close();
  });

  test('high contrast follows the desktop as the native side reports it, else the media query', async () => {
    const contrast = (page) =>
      page.evaluate(() => document.documentElement.getAttribute('data-contrast'));
    const { page, close } = await openPage({ answers: { 'system.contrast': { value: 'more' } } });
    assert.equal(await contrast(page), 'more');
    await page.evaluate(() => window.__fake.listeners['system://contrast']('normal'));
    assert.equal(await contrast(page), null);
    await close();

    const plain = await openPage();
    assert.equal(await contrast(plain.page), null);
    await plain.page.emulateMedia({ contrast: 'more' });
    assert.equal(
      await plain.page.evaluate(() => matchMedia('(prefers-contrast: more)').matches),
      true,
    );
    // The media query's change event, or the page's start reaching its
    // fallback, may come a moment after the emulation.
    await plain.page.waitForFunction(
      () => document.documentElement.getAttribute('data-contrast') === 'more',
      null,
      { timeout: 5_000 },
    );
    assert.equal(await contrast(plain.page), 'more', 'a plain browser asking for more');
    await plain.close();
  });

  test('Ctrl+Plus, Ctrl+Minus and Ctrl+0 set the zoom level, remembered for the next start', async () => {
    const { page, close } = await openPage();
    const levels = () =>
      page.evaluate(() =>
        window.__fake.calls.filter((c) => c.name === 'window.set_zoom').map((c) => c.args.level),
      );
    assert.deepEqual(await levels(), [], 'nothing to set at 100 %');
    await page.keyboard.press('Control+Equal');
    await page.keyboard.press('Control+Shift+Equal');
    await page.keyboard.press('Control+Minus');
    assert.deepEqual(await levels(), [1.1, 1.25, 1.1]);
    assert.equal(await page.evaluate(() => localStorage.getItem('zoom.v1')), '1.1');
    await page.reload();
    await settled(page);
    assert.deepEqual(await levels(), [1.1], 'applied again at start');
    await page.keyboard.press('Control+0');
    assert.deepEqual(await levels(), [1.1, 1]);
    await close();
  });
});

describe('axe-core', () => {
  const axeSource = fs.readFileSync(path.join(uiDir, 'node_modules/axe-core/axe.min.js'), 'utf8');
  // What axe finds in the design's own appearances: some of its colour pairs
  // are below WCAG AA, which the high-contrast variants answer. Any other
  // kind of finding is new.
  const knownInNormal = new Set(['color-contrast']);

  async function violations(page) {
    // axe waits on timers; the page's clock is paused.
    await page.clock.resume();
    if (!(await page.evaluate(() => 'axe' in window)))
      await page.addScriptTag({ content: axeSource });
    return page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations.map((v) => ({
        id: v.id,
        targets: v.nodes.map((n) => n.target.join(' ')),
      }));
    });
  }

  for (const appearance of ['dark', 'light']) {
    test(`${appearance}: no findings in high contrast, only the known ones in the design's colours`, async () => {
      for (const contrast of ['normal', 'more']) {
        const { page, close } = await openPage({
          bypassCSP: true,
          stored: appearance,
          store: { instances: [box], selectedId: 'demo' },
          answers: { 'system.contrast': { value: contrast } },
        });
        await page.evaluate(() => {
          // The banner and the update note, as they show.
          const banner = document.getElementById('banner');
          banner.textContent = 'The chart server answered 503.';
          banner.hidden = false;
          document.getElementById('update-text').textContent = 'Dorv 0.5.0 is ready.';
          document.getElementById('update').hidden = false;
        });
        const main = await violations(page);
        await page.click('#identity');
        await page.click('#menu-instances');
        const sheet = await violations(page);
        for (const [where, found] of [
          ['main page', main],
          ['sheet', sheet],
        ]) {
          if (contrast === 'more') {
            assert.deepEqual(found, [], `${appearance} high contrast, ${where}`);
          } else {
            const unknown = found.filter((v) => !knownInNormal.has(v.id));
            assert.deepEqual(unknown, [], `${appearance}, ${where}`);
          }
        }
        await close();
      }
    });
  }
});
