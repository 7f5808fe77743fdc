// The built page in a real browser: Debian's Chromium driven by
// playwright-core, the page served from its build output on loopback under
// the application's content security policy, with a fake native bridge.
//
//   node tests/page.test.mjs [DIST_DIR]      (default: ui/dist)
//
// Screenshots go to $DORV_SCREENSHOT_DIR (default: a temporary folder).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { fillPage, sample } from './fixture.mjs';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const lightLockup = fs.readFileSync(path.join(uiDir, 'src/brand/lockup-light.svg'), 'utf8');
const distDir = path.resolve(process.argv[2] ?? path.join(uiDir, 'dist'));
const shotDir =
  process.env.DORV_SCREENSHOT_DIR ?? fs.mkdtempSync(path.join(os.tmpdir(), 'dorv-page-shots-'));
const chromiumPath = process.env.DORV_CHROMIUM ?? '/usr/bin/chromium';

// The policy the application serves the page under.
const csp = fs.readFileSync(path.join(uiDir, 'content-security-policy.txt'), 'utf8').trim();
const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
};

// Size goals of the two text files, before compression.
const scriptBudget = 40 * 1024;
// The stylesheet carries a high-contrast variant of both appearances too.
const stylesheetBudget = 17 * 1024;

function listFiles(dir, prefix = '') {
  return fs
    .readdirSync(dir, { withFileTypes: true })
    .flatMap((entry) =>
      entry.isDirectory()
        ? listFiles(path.join(dir, entry.name), `${prefix}/${entry.name}`)
        : [`${prefix}/${entry.name}`],
    );
}

function serveDist() {
  const files = new Map(
    listFiles(distDir).map((name) => [name, fs.readFileSync(path.join(distDir, name))]),
  );
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://127.0.0.1').pathname;
    const body = files.get(name === '/' ? '/index.html' : name);
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': contentTypes[path.extname(name)] ?? 'application/octet-stream',
      'Content-Security-Policy': csp,
    });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The shell's bridge, as far as the page can tell: records every call and
// answers shell operations with null. The store is never answered, so the
// page's start-up waits at its first step and the page stays as loaded.
function fakeBridge() {
  window.__calls = [];
  window.__DORV_IPC__ = {
    invoke(name, args) {
      if (name === 'list_instances') return new Promise(() => {});
      window.__calls.push({ name, args: args ?? null });
      return Promise.resolve(null);
    },
    listen(event) {
      window.__calls.push({ name: `listen:${event}`, args: null });
      return Promise.resolve(() => {});
    },
  };
}

let server;
let origin;
let context;
let userDataDir;

before(async () => {
  server = await serveDist();
  origin = `http://127.0.0.1:${server.address().port}`;
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'dorv-page-profile-'));
  context = await chromium.launchPersistentContext(userDataDir, {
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
    viewport: { width: 820, height: 900 },
    deviceScaleFactor: 1,
  });
  await context.addInitScript(fakeBridge);
});

after(async () => {
  await context?.close();
  server?.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
  console.log(`screenshots in ${shotDir}`);
});

/** A fresh page at the given width, loaded and checked for policy violations and stray requests. */
async function openPage({ width = 820, height = 900, reducedMotion = 'no-preference' } = {}) {
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  page.on('console', (message) => {
    if (message.location().url.endsWith('/favicon.ico')) return;
    if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('request', (request) => {
    // Chromium asks for a site icon by itself; the application's webview does not.
    const name = new URL(request.url()).pathname;
    if (name !== '/favicon.ico') requests.push(name);
  });
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ reducedMotion, colorScheme: 'dark' });
  await page.goto(`${origin}/index.html`);
  await page.evaluate(() => document.fonts.ready);
  return { page, problems, requests };
}

// What the appearance routine does for light: the attribute, and the light lockup.
// Segments and rows ease their colours, so screenshots wait for that.
async function goLight(page) {
  await page.evaluate((svg) => {
    document.documentElement.setAttribute('data-theme', 'light');
    document.getElementById('brand').innerHTML = svg;
  }, lightLockup);
  await page.waitForTimeout(300);
}

const computed = (page, selector, property) =>
  page.$eval(
    selector,
    (element, name) => getComputedStyle(element).getPropertyValue(name).trim(),
    property,
  );

const box = (page, selector) =>
  page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });

describe('build output', () => {
  test('is exactly index.html, one hashed script, one hashed stylesheet and two WOFF2 fonts', () => {
    const files = listFiles(distDir).sort();
    assert.equal(files.length, 5, `files: ${files.join(', ')}`);
    const script = files.find((f) => /^\/assets\/index-[\w-]{8}\.js$/.test(f));
    const stylesheet = files.find((f) => /^\/assets\/index-[\w-]{8}\.css$/.test(f));
    assert.ok(files.includes('/index.html'));
    assert.ok(script, 'one content-hashed script under /assets/');
    assert.ok(stylesheet, 'one content-hashed stylesheet under /assets/');
    assert.ok(files.some((f) => /^\/assets\/Geist-Variable-[\w-]{8}\.woff2$/.test(f)));
    assert.ok(files.some((f) => /^\/assets\/GeistMono-Variable-[\w-]{8}\.woff2$/.test(f)));

    const html = fs.readFileSync(path.join(distDir, 'index.html'), 'utf8');
    assert.match(html, new RegExp(`<script async type="module"[^>]* src="${script}"`));
    assert.match(html, new RegExp(`<link rel="stylesheet"[^>]* href="${stylesheet}"`));
    // Both fonts are asked for with the document, in the same (anonymous CORS)
    // mode as the stylesheet's own requests, or the engine reads them twice.
    const preloads = [
      ...html.matchAll(
        /<link rel="preload" href="([^"]+)" as="font" type="font\/woff2" crossorigin="">/g,
      ),
    ].map((m) => m[1]);
    assert.deepEqual(preloads.sort(), files.filter((f) => f.endsWith('.woff2')).sort());
    assert.doesNotMatch(html, /\{\{\w+\}\}/, 'every build-setting marker is filled');

    const size = (f) => fs.statSync(path.join(distDir, f)).size;
    const css = fs.readFileSync(path.join(distDir, stylesheet), 'utf8');
    const fontRefs = [...css.matchAll(/url\(([^)]+)\)/g)].map((m) => m[1].replace(/["']/g, ''));
    assert.deepEqual(fontRefs.sort(), files.filter((f) => f.endsWith('.woff2')).sort());

    // The lockup's path data is artwork, not code: it does not count against the script.
    const js = fs.readFileSync(path.join(distDir, script), 'utf8');
    const pathData = [...js.matchAll(/ d=\\?"([^"\\]+)\\?"/g)].reduce((n, m) => n + m[1].length, 0);
    console.log(
      'sizes: ' +
        files.map((f) => `${f} ${size(f)} B`).join(', ') +
        `; script without the lockup's path data ${size(script) - pathData} B`,
    );
    assert.ok(size(script) - pathData <= scriptBudget, 'script within its budget');
    assert.ok(size(stylesheet) <= stylesheetBudget, 'stylesheet within its budget');
  });
});

describe('document skeleton', () => {
  // Every element the script and the stylesheet reach, in document order.
  const skeleton = [
    { sel: '.titlebar', tag: 'DIV', attrs: { 'data-drag-region': '' }, empty: true },
    { sel: 'main.page', tag: 'MAIN' },
    { sel: 'header.page-head', tag: 'HEADER' },
    { sel: '.page-head > h1', tag: 'H1', cls: ['visually-hidden'], text: 'Dorv' },
    { sel: '#brand', tag: 'SPAN', cls: ['brand'], attrs: { role: 'img', 'aria-label': 'Dorv' } },
    { sel: '.head-right', tag: 'DIV' },
    { sel: '#head-meta', tag: 'DIV', cls: ['head-meta'], empty: true },
    {
      sel: '#refresh-btn',
      tag: 'BUTTON',
      cls: ['icon-btn'],
      attrs: { type: 'button', title: 'Read the chart', 'aria-label': 'Read the chart' },
    },
    { sel: '#identity-menu', tag: 'DETAILS', cls: ['identity-menu'], attrs: { open: null } },
    {
      sel: '#identity',
      tag: 'SUMMARY',
      cls: ['identity'],
      attrs: { title: 'This instance', role: 'button', 'aria-expanded': 'false' },
      empty: true,
    },
    { sel: '.identity-menu__items', tag: 'DIV', attrs: { role: 'menu' } },
    {
      sel: '#menu-instances',
      tag: 'BUTTON',
      text: 'Instances…',
      attrs: { hidden: null, role: 'menuitem' },
    },
    {
      sel: '#menu-signout',
      tag: 'BUTTON',
      text: 'Sign out',
      attrs: { hidden: '', role: 'menuitem' },
    },
    {
      sel: '#banner',
      tag: 'DIV',
      cls: ['banner'],
      attrs: { hidden: '', role: 'alert' },
      empty: true,
    },
    { sel: '#update', tag: 'DIV', cls: ['update-note'], attrs: { hidden: '', role: 'status' } },
    { sel: '#update-text', tag: 'SPAN', empty: true },
    { sel: '#update-go', tag: 'BUTTON', cls: ['text-btn', 'primary'], text: 'Restart to update' },
    {
      sel: '#totals',
      tag: 'SECTION',
      cls: ['totals'],
      attrs: { 'aria-label': 'Totals' },
      empty: true,
    },
    {
      sel: '#card',
      tag: 'SECTION',
      cls: ['card'],
      attrs: { 'aria-label': 'Readings' },
      empty: true,
    },
    { sel: '#foot', tag: 'FOOTER', cls: ['page-foot'], empty: true },
    { sel: '#sheet', tag: 'DIV', cls: ['sheet-backdrop'], attrs: { hidden: '' } },
    {
      sel: '.sheet',
      tag: 'DIV',
      attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Instances' },
    },
    { sel: 'header.sheet-head', tag: 'HEADER' },
    { sel: '.sheet-head h2', tag: 'H2', text: 'Instances' },
    { sel: '#sheet-close', tag: 'BUTTON', cls: ['text-btn'], text: 'Done' },
    {
      sel: '#instance-list',
      tag: 'UL',
      cls: ['instance-list'],
      attrs: { role: 'list' },
      empty: true,
    },
    { sel: '#appearance', tag: 'DIV', cls: ['appearance'] },
    { sel: '#appearance-label', tag: 'DIV', cls: ['label'], text: 'Appearance' },
    {
      sel: '.seg',
      tag: 'DIV',
      attrs: { role: 'radiogroup', 'aria-labelledby': 'appearance-label' },
    },
    { sel: '.start-at-login', tag: 'DIV' },
    { sel: '.start-at-login > label.check', tag: 'LABEL', text: 'Start Dorv when you log in' },
    { sel: '#autostart', tag: 'INPUT', attrs: { type: 'checkbox' } },
    { sel: '#autostart-note', tag: 'P', cls: ['form-note'], attrs: { hidden: '' }, empty: true },
    { sel: '.signin', tag: 'DIV' },
    { sel: '.signin > .label', tag: 'DIV', text: 'Dorv' },
    {
      sel: '.signin > .form-note:not(#signin-note)',
      tag: 'P',
      text: 'Sign in and the workspace is added for you. Your browser opens; nothing is typed here.',
    },
    { sel: '.signin-row', tag: 'DIV' },
    {
      sel: '#f-host',
      tag: 'INPUT',
      attrs: {
        type: 'url',
        value: 'https://app.dorv.dev',
        autocomplete: 'off',
        spellcheck: 'false',
        'aria-label': 'Workspace address',
      },
    },
    { sel: '#signin-go', tag: 'BUTTON', cls: ['text-btn', 'primary'], text: 'Sign in' },
    { sel: '#signin-note', tag: 'P', cls: ['form-note'], attrs: { hidden: '' }, empty: true },
    { sel: '#instance-form', tag: 'FORM', cls: ['instance-form'] },
    { sel: '#instance-form > .label', tag: 'DIV', text: 'Or add one by hand' },
    { sel: 'label[for="f-name"]', tag: 'LABEL', cls: ['visually-hidden'], text: 'Name' },
    {
      sel: '#f-name',
      tag: 'INPUT',
      attrs: { type: 'text', placeholder: 'acme-box', autocomplete: 'off', spellcheck: 'false' },
    },
    { sel: 'label[for="f-url"]', tag: 'LABEL', cls: ['visually-hidden'], text: 'Chart address' },
    {
      sel: '#f-url',
      tag: 'INPUT',
      attrs: {
        type: 'url',
        placeholder: 'https://charts.example.com/dorv.json',
        autocomplete: 'off',
        spellcheck: 'false',
      },
    },
    { sel: 'label[for="f-token"]', tag: 'LABEL', cls: ['visually-hidden'], text: 'Token' },
    {
      sel: '#f-token',
      tag: 'INPUT',
      attrs: { type: 'password', placeholder: 'bearer token (optional)', autocomplete: 'off' },
    },
    {
      sel: '#f-save',
      tag: 'BUTTON',
      cls: ['text-btn', 'primary'],
      attrs: { type: 'submit' },
      text: 'Save',
    },
    {
      sel: '#instance-form > .form-note',
      tag: 'P',
      text: 'The full URL of dorv.json. A tailnet or LAN address over plain HTTP is fine. A token is stored in your system keychain, never in the instance record.',
    },
  ];

  test('has every element with its id, classes, attributes and texts, in document order', async () => {
    const { page, problems, requests } = await openPage();
    const found = await page.evaluate(
      (entries) =>
        entries
          .map((entry) => {
            const matches = document.querySelectorAll(entry.sel);
            const element = matches[0];
            if (!element) return { sel: entry.sel, missing: true };
            const attrs = {};
            for (const name of Object.keys(entry.attrs ?? {}))
              attrs[name] = element.getAttribute(name);
            return {
              sel: entry.sel,
              count: matches.length,
              tag: element.tagName,
              classes: [...element.classList],
              attrs,
              text: element.textContent,
              childCount: element.childNodes.length,
              element,
            };
          })
          .map(({ element: _element, ...rest }) => rest),
      skeleton,
    );

    const elements = await page.$$eval('*', (all) => all.length);
    assert.ok(elements > skeleton.length);
    for (const [i, entry] of skeleton.entries()) {
      const got = found[i];
      assert.ok(!got.missing, `${entry.sel} is missing`);
      assert.equal(got.count, 1, `${entry.sel} is unique`);
      assert.equal(got.tag, entry.tag, `${entry.sel} tag`);
      if (entry.sel.startsWith('#') && entry.cls)
        assert.deepEqual(got.classes, entry.cls, `${entry.sel} classes`);
      for (const [name, value] of Object.entries(entry.attrs ?? {})) {
        assert.equal(got.attrs[name], value, `${entry.sel} [${name}]`);
      }
      if (entry.text !== undefined) assert.equal(got.text, entry.text, `${entry.sel} text`);
      if (entry.empty) assert.equal(got.childCount, 0, `${entry.sel} is empty in the markup`);
    }

    const inOrder = await page.evaluate(
      (selectors) =>
        selectors.every(
          (sel, i) =>
            i === 0 ||
            (document
              .querySelector(selectors[i - 1])
              .compareDocumentPosition(document.querySelector(sel)) &
              Node.DOCUMENT_POSITION_FOLLOWING) !==
              0,
        ),
      skeleton.map((e) => e.sel),
    );
    assert.ok(inOrder, 'elements appear in document order');

    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]').content,
      title: document.title,
      module: document.querySelector('head script[type=module]') !== null,
      stylesheet: document.querySelector('head link[rel=stylesheet]') !== null,
      topLevel: [...document.body.children].map((e) => e.className || e.tagName),
      mainChildren: [...document.querySelector('main').children].map((e) => e.id || e.className),
      buttonTypes: [...document.querySelectorAll('button')].map(
        (b) => `${b.id || b.textContent}:${b.type}`,
      ),
    }));
    assert.deepEqual(head, {
      lang: 'en',
      charset: 'UTF-8',
      viewport: 'width=device-width,initial-scale=1',
      title: 'Dorv',
      module: true,
      stylesheet: true,
      topLevel: ['titlebar', 'page', 'sheet-backdrop'],
      mainChildren: ['page-head', 'banner', 'update', 'totals', 'card', 'foot'],
      buttonTypes: [
        'refresh-btn:button',
        'menu-instances:button',
        'menu-signout:button',
        'update-go:button',
        'sheet-close:button',
        'signin-go:button',
        'f-save:submit',
      ],
    });

    // The refresh glyph, the radios and the note's code element.
    const details = await page.evaluate(() => {
      const svg = document.querySelector('#refresh-btn svg');
      const glyph = svg.querySelector('path');
      return {
        refreshChildren: document.querySelector('#refresh-btn').children.length,
        svg: ['viewBox', 'fill', 'aria-hidden'].map((a) => svg.getAttribute(a)),
        paths: svg.querySelectorAll('path').length,
        glyph: ['d', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin'].map((a) =>
          glyph.getAttribute(a),
        ),
        radios: [...document.querySelectorAll('.seg > label')].map((label) => {
          const [input, span, ...rest] = label.children;
          return [
            input.tagName,
            input.type,
            input.name,
            input.value,
            input.checked,
            span.tagName,
            span.textContent,
            rest.length,
          ];
        }),
        fieldsets: document.querySelectorAll('fieldset, legend').length,
        code: document.querySelector('#instance-form > .form-note code').textContent,
      };
    });
    assert.deepEqual(details, {
      refreshChildren: 1,
      svg: ['0 0 16 16', 'none', 'true'],
      paths: 1,
      glyph: ['M14 8a6 6 0 1 1-1.8-4.3M14 2v3.5h-3.5', 'currentColor', '1.4', 'round', 'round'],
      radios: [
        ['INPUT', 'radio', 'appearance', 'dark', false, 'SPAN', 'Dark', 0],
        ['INPUT', 'radio', 'appearance', 'light', false, 'SPAN', 'Light', 0],
        ['INPUT', 'radio', 'appearance', 'system', false, 'SPAN', 'Match the system', 0],
      ],
      fieldsets: 0,
      code: 'dorv.json',
    });

    assert.deepEqual(problems, [], 'no console errors or policy violations');
    const built = new Set(listFiles(distDir));
    const strays = requests.filter((name) => !built.has(name));
    assert.deepEqual(strays, [], 'the page asks only for its own files');
    await page.close();
  });

  test('puts the lockup in the brand, 30 px tall, with no text beside it', async () => {
    const { page } = await openPage();
    const lockup = await page.evaluate(() => {
      const svg = document.querySelector('#brand > svg');
      const r = svg.getBoundingClientRect();
      return {
        only: document.querySelector('#brand').children.length,
        viewBox: svg.getAttribute('viewBox'),
        size: [svg.getAttribute('width'), svg.getAttribute('height')],
        fills: [...svg.querySelectorAll('path')].map((p) => p.getAttribute('fill')),
        hidden: svg.getAttribute('aria-hidden'),
        text: document.querySelector('#brand').textContent,
        height: r.height,
        width: Math.round(r.width),
      };
    });
    assert.deepEqual(lockup, {
      only: 1,
      viewBox: '0 -1115 3399 1140',
      size: ['3399', '1140'],
      fills: ['#A29A8C', '#F1EFE9'],
      hidden: 'true',
      text: '',
      height: 30,
      width: 89,
    });
    await page.close();
  });
});

describe('styling', () => {
  const tokenCases = [
    // token, dark, light
    ['--surface-page', 'rgb(10, 10, 11)', 'rgb(244, 242, 237)'],
    ['--surface-sunken', 'rgb(16, 16, 21)', 'rgb(234, 231, 224)'],
    ['--surface-card', 'rgb(22, 22, 28)', 'rgb(255, 255, 255)'],
    ['--surface-raised', 'rgb(29, 29, 36)', 'rgb(248, 247, 243)'],
    ['--border-faint', 'rgb(38, 38, 46)', 'rgb(222, 217, 208)'],
    ['--border-subtle', 'rgb(51, 51, 60)', 'rgb(200, 194, 182)'],
    ['--brand', 'rgb(90, 169, 240)', 'rgb(31, 111, 191)'],
    ['--brand-dim', 'rgb(46, 123, 196)', 'rgb(63, 138, 212)'],
    ['--ring', 'rgb(90, 169, 240)', 'rgb(31, 111, 191)'],
    ['--text-strong', 'rgb(241, 239, 233)', 'rgb(22, 22, 26)'],
    ['--text-body', 'rgb(214, 210, 200)', 'rgb(51, 51, 60)'],
    ['--text-muted', 'rgb(162, 154, 140)', 'rgb(90, 84, 73)'],
    ['--text-faint', 'rgb(124, 117, 102)', 'rgb(124, 117, 102)'],
    ['--reading-live', 'rgb(241, 239, 233)', 'rgb(22, 22, 26)'],
    ['--reading-held', 'rgb(162, 154, 140)', 'rgb(96, 91, 79)'],
    ['--reading-awaiting', 'rgb(133, 126, 111)', 'rgb(115, 108, 94)'],
    ['--reading-dead', 'rgb(240, 120, 126)', 'rgb(184, 67, 74)'],
    ['--stale-fg', 'rgb(224, 169, 74)', 'rgb(138, 100, 24)'],
    [
      '--stale-border',
      'color(srgb 0.878431 0.662745 0.290196 / 0.42)',
      'color(srgb 0.541176 0.392157 0.0941176 / 0.45)',
    ],
    ['--delta-fg', 'rgb(162, 154, 140)', 'rgb(90, 84, 73)'],
    ['--glow-dot', 'rgb(90, 169, 240) 0px 0px 7px 0px', 'none'],
    [
      '--shadow-overlay',
      'rgba(0, 0, 0, 0.65) 0px 16px 48px 0px',
      'rgba(20, 18, 14, 0.16) 0px 16px 48px 0px',
    ],
  ];

  // Resolves a token the way a property using it would: through a probe element.
  async function resolveTokens(page) {
    return page.evaluate(
      (names) => {
        const probe = document.createElement('div');
        document.body.append(probe);
        const out = {};
        for (const name of names) {
          const shadow = name === '--glow-dot' || name === '--shadow-overlay';
          probe.style.color = '';
          probe.style.boxShadow = '';
          if (shadow) probe.style.boxShadow = `var(${name})`;
          else probe.style.color = `var(${name})`;
          const style = getComputedStyle(probe);
          out[name] = shadow ? style.boxShadow : style.color;
        }
        probe.remove();
        return out;
      },
      tokenCases.map(([name]) => name),
    );
  }

  test('every colour token takes its dark value by default and its light value under data-theme="light"', async () => {
    const { page } = await openPage();
    await page.evaluate(fillPage, sample);
    const dark = await resolveTokens(page);
    const fixedDark = [
      await computed(page, '#banner', 'background-color'),
      await computed(page, '#sheet', 'background-color'),
    ];
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
    const light = await resolveTokens(page);
    const fixedLight = [
      await computed(page, '#banner', 'background-color'),
      await computed(page, '#sheet', 'background-color'),
    ];
    for (const [name, darkValue, lightValue] of tokenCases) {
      assert.equal(dark[name], darkValue, `${name} dark`);
      assert.equal(light[name], lightValue, `${name} light`);
    }
    assert.deepEqual(fixedDark, ['rgba(255, 176, 32, 0.08)', 'rgba(0, 0, 0, 0.5)']);
    assert.deepEqual(fixedLight, fixedDark, 'banner and backdrop keep their colours');
    // The avatar's cells follow the tokens without being redrawn.
    assert.equal(await computed(page, '.avatar rect', 'fill'), 'rgb(22, 22, 26)');
    assert.equal(await computed(page, 'body', 'background-color'), 'rgb(244, 242, 237)');
    await page.close();
  });

  test('type, spacing and component rules', async () => {
    const { page } = await openPage();
    await page.evaluate(fillPage, sample);
    const styles = await page.evaluate(() => {
      const pick = (sel, ...props) => {
        const style = getComputedStyle(document.querySelector(sel));
        return props.map((p) => style.getPropertyValue(p));
      };
      return {
        body: pick(
          'body',
          'margin',
          'font-family',
          'font-size',
          'line-height',
          'font-weight',
          'color',
        ),
        label: pick(
          '.total .label',
          'font-size',
          'font-weight',
          'letter-spacing',
          'text-transform',
          'color',
        ),
        num: pick(
          '.total .num',
          'font-size',
          'font-weight',
          'font-variant-numeric',
          'letter-spacing',
          'font-family',
        ),
        meta: pick('#head-meta', 'font-size', 'font-family', 'color'),
        titlebar: pick('.titlebar', 'position', 'height', 'z-index', 'top'),
        page: pick('.page', 'max-width', 'padding-top', 'padding-left', 'padding-bottom'),
        refresh: pick('#refresh-btn', 'width', 'height', 'border-radius', 'background-color'),
        reading: pick('.reading', 'width', 'font-size', 'text-align', 'font-variant-numeric'),
        trail: pick('.chart-row__trail', 'width', 'text-align'),
        delta: pick('.chart-row .delta', 'width', 'font-size'),
        row: pick('.chart-row', 'padding', 'column-gap'),
        lastRowBorder: getComputedStyle(document.querySelector('.card > .chart-row:last-child'))
          .borderBottomWidth,
        headerAfterRow: getComputedStyle(document.querySelectorAll('.chart-header')[1])
          .borderTopWidth,
        firstHeader: getComputedStyle(document.querySelector('.chart-header')).borderTopWidth,
        dot: pick(
          '.live-dot',
          'width',
          'height',
          'animation-name',
          'animation-duration',
          'animation-iteration-count',
          'animation-play-state',
        ),
        idleDot: pick('.live-dot.is-idle', 'background-color', 'box-shadow'),
        primary: pick('#update-go', 'color', 'background-color', 'font-weight', 'padding'),
        save: pick('#f-save', 'align-self'),
        input: pick('#f-name', 'font-size', 'font-family', 'padding', 'border-radius'),
      };
    });
    assert.deepEqual(styles, {
      body: [
        '0px',
        'Geist, Inter, -apple-system, "Segoe UI", system-ui, sans-serif',
        '15px',
        '24px',
        '400',
        'rgb(214, 210, 200)',
      ],
      label: ['10px', '500', '1.6px', 'uppercase', 'rgb(124, 117, 102)'],
      num: [
        '34px',
        '500',
        'tabular-nums',
        '-0.5px',
        '"Geist Mono", ui-monospace, "SF Mono", "Cascadia Code", Menlo, Consolas, monospace',
      ],
      meta: [
        '10.5px',
        '"Geist Mono", ui-monospace, "SF Mono", "Cascadia Code", Menlo, Consolas, monospace',
        'rgb(162, 154, 140)',
      ],
      titlebar: ['fixed', '30px', '10', '0px'],
      page: ['760px', '32px', '24px', '64px'],
      refresh: ['26px', '26px', '6px', 'rgba(0, 0, 0, 0)'],
      reading: ['96px', '21px', 'right', 'tabular-nums'],
      trail: ['68px', 'right'],
      delta: ['60px', '12.5px'],
      row: ['13px 15px', '14px'],
      lastRowBorder: '0px',
      headerAfterRow: '1px',
      firstHeader: '0px',
      dot: ['6px', '6px', 'drv-tick', '4s', 'infinite', 'paused'],
      idleDot: ['rgb(124, 117, 102)', 'none'],
      primary: ['rgb(10, 10, 11)', 'rgb(90, 169, 240)', '600', '12px'],
      save: ['flex-start'],
      input: [
        '12.5px',
        '"Geist Mono", ui-monospace, "SF Mono", "Cascadia Code", Menlo, Consolas, monospace',
        '12px',
        '6px',
      ],
    });
    await page.close();
  });

  test('loads both variable fonts from the build output and draws with them', async () => {
    const { page, requests } = await openPage();
    await page.evaluate(fillPage, sample);
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all([
        document.fonts.load('500 15px Geist'),
        document.fonts.load('500 12px "Geist Mono"'),
      ]);
      return [...document.fonts]
        .map((f) => [f.family.replace(/"/g, ''), f.weight, f.style, f.display, f.status])
        .sort();
    });
    assert.deepEqual(fonts, [
      ['Geist Mono', '100 900', 'normal', 'swap', 'loaded'],
      ['Geist', '100 900', 'normal', 'swap', 'loaded'],
    ]);
    assert.equal(requests.filter((r) => r.endsWith('.woff2')).length, 2);
    await page.close();
  });

  test('wide window: the page is at most 760 px wide and centred, three totals columns, sparklines', async () => {
    const { page } = await openPage({ width: 820 });
    await page.evaluate(fillPage, sample);
    const main = await box(page, 'main.page');
    assert.equal(main.width, 760);
    assert.equal(main.x, 30);
    const tiles = await page.$$eval('.total', (all) =>
      all.map((t) => Math.round(t.getBoundingClientRect().y)),
    );
    assert.equal(new Set(tiles).size, 1, 'three tiles on one line');
    assert.equal(
      await page.$$eval(
        '.chart-row .sparkline',
        (all) => all.filter((s) => s.getBoundingClientRect().width === 96).length,
      ),
      6,
    );
    assert.equal((await box(page, '.reading')).width, 96);
    await page.screenshot({ path: path.join(shotDir, 'wide-dark.png'), fullPage: true });
    await goLight(page);
    await page.screenshot({ path: path.join(shotDir, 'wide-light.png'), fullPage: true });
    await page.close();
  });

  test('narrow window: one totals column, no sparklines, 78 px readings; widening brings them back', async () => {
    const { page } = await openPage({ width: 600 });
    await page.evaluate(fillPage, sample);
    const xs = await page.$$eval('.total', (all) =>
      all.map((t) => Math.round(t.getBoundingClientRect().x)),
    );
    assert.equal(new Set(xs).size, 1, 'tiles stacked in one column');
    assert.equal(
      await page.$$eval(
        '.chart-row .sparkline',
        (all) => all.filter((s) => getComputedStyle(s).display !== 'none').length,
      ),
      0,
    );
    assert.equal((await box(page, '.reading')).width, 78);
    await page.screenshot({ path: path.join(shotDir, 'narrow-dark.png'), fullPage: true });

    await page.setViewportSize({ width: 420, height: 600 });
    const name = await page.$eval('.chart-row__pkg b', (b) => b.scrollWidth >= b.clientWidth);
    assert.ok(name);
    await page.screenshot({ path: path.join(shotDir, 'minimum-dark.png') });

    await page.setViewportSize({ width: 641, height: 900 });
    const ys = await page.$$eval('.total', (all) =>
      all.map((t) => Math.round(t.getBoundingClientRect().y)),
    );
    assert.equal(new Set(ys).size, 1, 'three columns again');
    assert.equal(
      await page.$$eval(
        '.chart-row .sparkline',
        (all) => all.filter((s) => getComputedStyle(s).display !== 'none').length,
      ),
      6,
    );
    assert.equal((await box(page, '.reading')).width, 96);
    await page.close();
  });

  test('hidden banner, update note and sheet take no room although they set their own display', async () => {
    const { page } = await openPage();
    for (const id of ['banner', 'update', 'sheet', 'menu-signout', 'signin-note']) {
      const shown = await page.$eval(`#${id}`, (e) => [
        getComputedStyle(e).display,
        e.getBoundingClientRect().height,
      ]);
      assert.deepEqual(shown, ['none', 0], `#${id} hidden`);
    }
    // Empty totals and card take no room either: the footer sits right under the header.
    const headBottom = (await box(page, '.page-head')).y + (await box(page, '.page-head')).height;
    assert.equal((await box(page, '#totals')).height, 0);
    assert.equal((await box(page, '#card')).height, 0);
    assert.ok((await box(page, '#foot')).y - headBottom <= 24 + 16 + 1);

    await page.evaluate(() => {
      for (const id of ['banner', 'update', 'sheet']) document.getElementById(id).hidden = false;
      document.getElementById('banner').textContent = 'Dorv could not reach the chart.';
    });
    const displays = await page.$$eval('#banner, #update, #sheet', (all) =>
      all.map((e) => getComputedStyle(e).display),
    );
    assert.deepEqual(displays, ['flex', 'flex', 'flex']);

    // The update note's button sits centred in its row, not stretched or at the top.
    await page.evaluate((s) => {
      document.getElementById('sheet').hidden = true;
      document.getElementById('update-text').textContent = 'Dorv 0.4.2 is ready.';
      document.getElementById('banner').textContent =
        'Could not reach http://acme-box:8080/dorv.json. Check it is running, and that Tailscale is connected if it is on a tailnet.';
      document.getElementById('totals').innerHTML = s.totals;
    }, sample);
    const note = await box(page, '#update');
    const go = await box(page, '#update-go');
    assert.ok(Math.abs(note.y + note.height / 2 - (go.y + go.height / 2)) < 1);
    await page.screenshot({
      path: path.join(shotDir, 'banner-update-dark.png'),
      clip: { x: 0, y: 0, width: 820, height: 400 },
    });
    await page.close();
  });

  test('sheet and identity menu', async () => {
    const { page } = await openPage();
    await page.evaluate(fillPage, sample);
    await page.click('#identity');
    const panel = await page.evaluate(() => {
      const summary = document.querySelector('#identity').getBoundingClientRect();
      const items = document.querySelector('.identity-menu__items').getBoundingClientRect();
      return {
        open: document.querySelector('#identity-menu').open,
        gap: items.top - summary.bottom,
        right: items.right - summary.right,
        width: items.width,
      };
    });
    assert.equal(panel.open, true);
    assert.equal(panel.gap, 8);
    assert.equal(panel.right, 0);
    assert.ok(panel.width >= 132);
    assert.equal(await computed(page, '#identity', 'border-top-color'), 'rgb(51, 51, 60)');
    await page.screenshot({
      path: path.join(shotDir, 'identity-menu.png'),
      clip: { x: 500, y: 0, width: 320, height: 160 },
    });
    await page.click('#identity');

    await page.evaluate(() => {
      document.getElementById('sheet').hidden = false;
      document.querySelector('input[value=dark]').checked = true;
    });
    const sheet = await box(page, '.sheet');
    assert.equal(sheet.width, 520);
    assert.ok(sheet.height <= 900 * 0.8 + 0.5);
    assert.equal(
      await computed(page, '.seg input:checked + span', 'background-color'),
      'rgb(29, 29, 36)',
    );
    await page.screenshot({ path: path.join(shotDir, 'sheet-dark.png') });
    await goLight(page);
    await page.screenshot({ path: path.join(shotDir, 'sheet-light.png') });
    await page.close();
  });

  test('reduced motion stops the live dots and shortens transitions', async () => {
    const { page } = await openPage({ reducedMotion: 'reduce' });
    await page.evaluate(fillPage, sample);
    const dot = await page.$eval('.live-dot', (e) => [
      getComputedStyle(e).animationDuration,
      getComputedStyle(e).animationIterationCount,
    ]);
    assert.deepEqual(dot, ['1e-05s', '1']);
    assert.equal(await computed(page, '#refresh-btn', 'transition-duration'), '1e-05s');
    // A whole period passes without the dot moving.
    const blinked = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const [dot] = document.querySelector('.live-dot').getAnimations();
          const look = () => (dot.currentTime !== 0 ? resolve(true) : requestAnimationFrame(look));
          look();
          setTimeout(() => resolve(false), 4500);
        }),
    );
    assert.equal(blinked, false);
    await page.close();
  });

  test('the live dots blink as designed, drawn only while they change', async () => {
    const { page } = await openPage();
    await page.evaluate(fillPage, sample);
    // Every dot, idle ones included, holds the blink's keyframes paused at the
    // period's start; the page's timer moves them only while the dot changes.
    const held = await page.evaluate(() =>
      [...document.querySelectorAll('.live-dot')].map((dot) => {
        const animations = dot.getAnimations();
        return animations.map((a) => [a.animationName, a.playState, a.currentTime]).join();
      }),
    );
    assert.ok(held.length > 1);
    assert.deepEqual(held, Array(held.length).fill('drv-tick,paused,0'));
    // Each frame the timer draws shows the designed blink (the keyframes
    // running over the whole period, repeating) at the same moment: every
    // seek of the first dot's blink is recorded as it happens.
    const frames = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const designed = document.createElement('span');
          designed.className = 'live-dot';
          designed.style.animation = 'drv-tick var(--dot-period) var(--ease-out) infinite paused';
          const dots = [...document.querySelectorAll('.live-dot')];
          document.getElementById('card').append(designed);
          const [whole] = designed.getAnimations();
          const [first] = dots[0].getAnimations();
          const time = Object.getOwnPropertyDescriptor(Animation.prototype, 'currentTime');
          let seen = [];
          Object.defineProperty(first, 'currentTime', {
            get: () => time.get.call(first),
            set: (phase) => {
              time.set.call(first, phase);
              // The other dots are moved right after the first: look once all are.
              queueMicrotask(() => {
                whole.currentTime = phase;
                seen.push({
                  phase,
                  opacities: [...new Set(dots.map((d) => getComputedStyle(d).opacity))],
                  designed: getComputedStyle(designed).opacity,
                });
                // A whole blink, from its first frame (88 % and 30 ms) back
                // to the still dot; one already under way when this began is let go.
                if (phase === 0 && seen[0].phase === 3550) resolve(seen);
                else if (phase === 0) seen = [];
              });
            },
          });
        }),
    );
    const moving = frames.slice(0, -1);
    assert.deepEqual(
      moving.map(({ phase }) => phase),
      [3550, 3580, 3610, 3640, 3760, 3790, 3820, 3850, 3880],
    );
    for (const { phase, opacities, designed } of frames) {
      assert.deepEqual(opacities, [designed], `at ${phase} ms`);
    }
    assert.equal(Math.min(...frames.map(({ opacities }) => Number(opacities[0]))), 0.32);
    // The 30 ms moments left out are those at which the designed dot differs
    // from the frame last drawn by less than 1/32 of full opacity.
    const designedAt = await page.evaluate(() => {
      const designed = document.querySelector('#card > .live-dot:last-child');
      const [whole] = designed.getAnimations();
      return Array.from({ length: 15 }, (_, i) => {
        whole.currentTime = 3550 + 30 * i;
        return [3550 + 30 * i, Number(getComputedStyle(designed).opacity)];
      });
    });
    let shown = 1;
    for (const [phase, opacity] of designedAt) {
      const frame = moving.find((f) => f.phase === phase);
      if (frame) shown = Number(frame.designed);
      else assert.ok(Math.abs(opacity - shown) < 1 / 32, `${opacity} at ${phase} ms left out`);
    }
    await page.close();
  });
});

describe('title strip', () => {
  test('a press starts a move-drag and a double click toggles maximise, through the shell', async () => {
    const { page } = await openPage();
    await page.mouse.click(400, 12);
    await page.mouse.dblclick(400, 12);
    // Busy until the first read ends, so it takes no pointer: force the click.
    await page.click('#refresh-btn', { force: true });
    const calls = await page.evaluate(() => window.__calls.map((c) => c.name));
    assert.deepEqual(calls, [
      'window.start_dragging',
      'window.start_dragging',
      'window.toggle_maximize',
    ]);
    const drag = await page.evaluate(() => [
      getComputedStyle(document.querySelector('.titlebar')).getPropertyValue('app-region'),
      ...['#refresh-btn', '#identity-menu', '#update-go'].map((s) =>
        getComputedStyle(document.querySelector(s)).getPropertyValue('app-region'),
      ),
    ]);
    assert.deepEqual(drag, ['drag', 'no-drag', 'no-drag', 'no-drag']);
    await page.close();
  });

  test('a bridge that refuses does not break the page', async () => {
    const { page, problems } = await openPage();
    await page.evaluate(() => {
      window.__DORV_IPC__.invoke = () =>
        Promise.reject(new Error('Command window.start_dragging not allowed by ACL'));
    });
    await page.mouse.click(400, 12);
    await page.waitForTimeout(50);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
