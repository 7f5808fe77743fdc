// Representative contents for the page's empty elements, shaped the way the
// chart view, the identity block and the instances sheet fill them, so that
// layout and styling can be checked before (and apart from) that code.

const spark = (d, held = false) =>
  `<svg class="sparkline${held ? ' is-held' : ''}" width="96" height="24" viewBox="0 0 96 24" fill="none" role="img" aria-label="5 readings">` +
  `<path d="${d}" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>`;

const row = (pkg, detail, sparkline, reading, trail) =>
  `<div class="chart-row" data-id="${pkg}#30-day downloads"><div class="chart-row__pkg"><b>${pkg}</b><div>${detail}</div></div>` +
  `${sparkline}${reading}<div class="chart-row__trail">${trail}</div></div>`;

const header = (source, idle, time) =>
  `<div class="chart-header"><div class="chart-header__title"><span class="live-dot${idle ? ' is-idle' : ''}"></span>${source}</div>` +
  `<div class="chart-header__meta">${time}</div></div>`;

export const sample = {
  headMeta: 'last run 14:37',
  identity:
    '<svg class="avatar" width="22" height="22" viewBox="0 0 5 5" aria-hidden="true">' +
    [
      [1, 0],
      [2, 0],
      [3, 0],
      [0, 1],
      [4, 1],
      [0, 2],
      [2, 2],
      [4, 2],
      [1, 3],
      [2, 3],
      [3, 3],
      [0, 4],
      [4, 4],
    ]
      .map(([x, y]) => `<rect x="${x}" y="${y}" width="1" height="1" fill="var(--text-strong)"/>`)
      .join('') +
    '</svg><span class="identity__who"><b>Demo</b></span>',
  totals:
    '<div class="total"><div class="label">30-day downloads</div><div class="num">5,330</div></div>' +
    '<div class="total"><div class="label">packages</div><div class="num">8</div></div>' +
    '<div class="total"><div class="label">sources</div><div class="num">5</div></div>',
  card:
    header('npm', false, '14:37') +
    row(
      'acme-cli',
      '30-day downloads · 12,640 all time',
      spark('M2.0 22.0 L25.0 19.3 L48.0 12.6 L71.0 7.3 L94.0 2.0'),
      '<div class="reading reading--md">4,127</div>',
      '<span class="delta">+617</span>',
    ) +
    row(
      'acme-sdk',
      '30-day downloads',
      spark('M2.0 22.0 L25.0 17.6 L48.0 13.6 L71.0 8.1 L94.0 2.0'),
      '<div class="reading reading--md">892</div>',
      '<span class="delta">+62</span>',
    ) +
    row(
      'acme-web',
      '30-day downloads · npm did not answer, and there is nothing earlier to show',
      '<span class="sparkline sparkline--empty"></span>',
      '<div class="reading reading--md is-dead">no data</div>',
      '<span class="delta is-flat">—</span>',
    ) +
    row(
      'acme-core',
      '30-day downloads · added this run',
      '<span class="sparkline sparkline--empty"></span>',
      '<div class="reading reading--md is-awaiting">awaiting</div>',
      '<span class="delta is-flat">—</span>',
    ) +
    header('PyPI', true, '10:37') +
    row(
      'acme-py',
      '30-day downloads',
      spark('M2.0 22.0 L25.0 14.2 L48.0 7.2 L71.0 2.0 L94.0 2.0', true),
      '<div class="reading reading--md is-held">311</div>',
      '<span class="stale-tag">held 4h</span>',
    ) +
    header('Docker Hub', false, '14:37') +
    row(
      'acme/runner',
      'pulls',
      spark('M2.0 22.0 L25.0 15.9 L48.0 11.2 L71.0 5.6 L94.0 2.0'),
      '<div class="reading reading--md">2,206</div>',
      '<span class="delta">−48</span>',
    ),
  foot: '<div>268 runs on record</div><div>next run in 59m</div>',
  instances:
    '<li class="instance-row"><div class="instance-row__text"><b>Demo</b><div>bundled sample chart</div></div><span class="tick">✓</span></li>' +
    '<li class="instance-row"><div class="instance-row__text"><b>acme-box</b><div>http://acme-box.tailnet.example:8080/dorv.json</div></div>' +
    '<button type="button" class="text-btn danger">Remove</button></li>',
};

/** Fills the page with the sample (runs in the browser). */
export function fillPage(s) {
  document.getElementById('head-meta').textContent = s.headMeta;
  document.getElementById('identity').innerHTML = s.identity;
  document.getElementById('totals').innerHTML = s.totals;
  document.getElementById('card').innerHTML = s.card;
  document.getElementById('foot').innerHTML = s.foot;
  document.getElementById('instance-list').innerHTML = s.instances;
}
