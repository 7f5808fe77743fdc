// Injected by bench/render_webview.cpp at document start: stands in for the
// native bridge with two generated charts of 1,000 readings served in turn,
// then times the page's renders in WebKitGTK and prints one record:
//   DORV-BENCH {"case":"render", "new":{script,painted,whole}, "same":{script},
//               "trivial":{script,painted}, "memory":[...]}
// A new chart is timed from the bridge's answer to the end of the render
// (script) and to the second animation frame after it (painted); a re-render
// of the same chart is the 30-second timer's work. A long chart's rows out
// of view are written in slices after its first frame: "whole" is the time
// until the last of them is written, and the next chart waits for it. The baseline ("trivial")
// is a new chart of one reading timed the same way, before and after the
// large ones, so that the machine's load shows in the figures. Memory is the
// web process's (PSS and private dirty pages, the least of five readings, and
// the least of three each right after a full garbage collection, with the
// page's element count) after 100 renders and at steps up to RENDERS
// renders, so that a growing path shows as a trend rather than one
// difference. bench/run.py puts the chart generator
// (ui/bench/generated-chart.mjs) in at the marker.
(() => {
  const readings = 1000;
  const groups = 20;
  const timed = 40;
  const renders = Number('__RENDERS__') || 10000;

  // __GENERATED_CHART__

  const large = [generatedChart(0, readings, groups), generatedChart(1, readings, groups)];
  const trivial = [generatedChart(0, 1, 1), generatedChart(1, 1, 1)];
  let charts = large;
  let served = 0;
  let answeredAt = 0;
  window.__DORV_IPC__ = {
    invoke(name) {
      if (name === 'list_instances') {
        return Promise.resolve({
          instances: [{ id: 'big', name: 'big', url: 'http://127.0.0.1:9/dorv.json', kind: 'selfHosted', hasToken: false }],
          selectedId: 'big',
        });
      }
      if (name === 'fetch_chart') {
        answeredAt = performance.now();
        return Promise.resolve(charts[served++ % 2]);
      }
      return Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => {}),
  };

  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
  const ask = (what) => window.webkit.messageHandlers.bench.postMessage(what);

  /** Times `count` new charts drawn from `serve` in turn, after 5 unmeasured. */
  async function timeNewCharts(view, serve, count) {
    charts = serve;
    const script = [];
    const painted = [];
    const whole = [];
    for (let i = 0; i < count + 5; i++) {
      const done = view.refresh().then(() => performance.now());
      const end = await done;
      const written = (view.whole ? view.whole() : Promise.resolve()).then(() => performance.now());
      await frame();
      await frame();
      const shown = performance.now();
      const all = await written;
      if (i >= 5) {
        script.push(end - answeredAt);
        painted.push(shown - answeredAt);
        whole.push(all - answeredAt);
      }
      await pause(50);
    }
    return { script, painted, whole };
  }

  async function run() {
    while (!window.dorvPage) await pause(10);
    const { view } = await window.dorvPage;
    await pause(500);
    const before = await timeNewCharts(view, trivial, timed / 2);
    const { script, painted, whole } = await timeNewCharts(view, large, timed);
    const after = await timeNewCharts(view, trivial, timed / 2);
    charts = large;
    await view.refresh();
    const same = [];
    for (let i = 0; i < timed + 5; i++) {
      const t0 = performance.now();
      view.render();
      const t1 = performance.now();
      if (i >= 5) same.push(t1 - t0);
      await frame();
      await pause(20);
    }
    const memory = [];
    // The engine frees what a render dropped at times of its own choosing:
    // the least of a few readings, 1.5 s apart, is what the page holds
    // between its collections. Then, when the window's web extension is
    // loaded, the least of three readings each right after a full collection
    // in the web process: what the page still holds.
    const least = (reads) => reads.reduce((a, b) => (b.privateDirty < a.privateDirty ? b : a));
    const measure = async (after) => {
      const reads = [];
      for (let k = 0; k < 5; k++) reads.push(await ask('memory'));
      const { pss, privateDirty } = least(reads);
      const collectedReads = [];
      for (let k = 0; k < 3; k++) collectedReads.push(await ask('memory-collected'));
      const collected = collectedReads[0].collected ? least(collectedReads) : null;
      memory.push({
        renders: after, pss, privateDirty, elements: document.getElementsByTagName('*').length,
        collected: collected && {
          pss: collected.pss,
          privateDirty: collected.privateDirty,
          // The JavaScript heap before the first of the three collections and after the one kept.
          heap: { heapBefore: collectedReads[0].heap.heapBefore, heapAfter: collected.heap.heapAfter },
          // The first collection's steps: private dirty KiB at its start and after each step.
          steps: collectedReads[0].heap,
        },
      });
    };
    const steps = new Set([100, renders / 10, renders / 4, renders / 2, (3 * renders) / 4, renders].map(Math.round));
    // Every tenth chart is left to be written whole, so the slices run too.
    for (let i = 0; i < renders; i++) {
      await view.refresh();
      if (i % 10 === 0 && view.whole) await view.whole();
      if (i % 50 === 0) await pause(0);
      if (steps.has(i + 1)) await measure(i + 1);
    }
    console.log('DORV-BENCH ' + JSON.stringify({
      case: 'render',
      rows: document.querySelectorAll('#card .chart-row').length,
      new: { script: median(script), painted: median(painted), whole: median(whole) },
      same: { script: median(same) },
      trivial: { script: median([...before.script, ...after.script]), painted: median([...before.painted, ...after.painted]) },
      memory,
    }));
    ask('done');
  }
  run().catch((e) => {
    console.log('DORV-BENCH ' + JSON.stringify({ case: 'render', error: String(e) }));
    ask('done');
  });
})();
