// The generated chart both render benchmarks draw: the page's own one in a
// browser (render.bench.mjs imports it) and the WebKitGTK probe
// (bench/run.py inlines it into bench/render_probe.js without `export`).
// `count` readings in `groupCount` groups; `variant` changes every value,
// delta and series.
export function generatedChart(variant, count, groupCount) {
  const at = new Date().toISOString();
  return {
    contract: 2,
    instance: { generated_at: at, next_run_at: at, runs_recorded: 1234 + variant },
    totals: [
      { label: '30-day downloads', value: 123456 + variant },
      { label: 'packages', value: count },
      { label: 'sources', value: groupCount },
    ],
    groups: Array.from({ length: groupCount }, (_, g) => ({
      source: `source ${g}`,
      state: g % 3 ? 'live' : 'idle',
      answered_at: at,
      readings: Array.from({ length: count / groupCount }, (_, r) => ({
        package: `package-${g}-${r}`,
        metric: '30-day downloads',
        state: ['live', 'held', 'awaiting', 'live'][r % 4],
        value: 1000 + r * 37 + variant * 11,
        delta: r - 20 + variant * 3,
        series: Array.from({ length: 12 }, (_, i) => 1000 + i * r + ((i + variant) % 3) * 17),
        held_since: r % 4 === 1 ? at : null,
        total_downloads: r * 1000 + variant,
        note: r % 5 ? undefined : 'added this run',
      })),
    })),
  };
}
