// The benchmark's page: says when its script first runs (wall clock, ms since
// the epoch), then times 1,000 sequential invokes of a trivial command. The
// page's clock ticks in whole milliseconds, so calls are timed in batches of
// 20 and each batch gives the mean round trip of its calls.
console.log("DORV-BENCH " + JSON.stringify({ case: "script", at: Date.now() }));
const ipc = window.__DORV_IPC__;
const rounds = 1000;
const batch = 20;
const times = [];
const begin = performance.now();
for (let i = 0; i < rounds / batch; i++) {
  const start = performance.now();
  for (let j = 0; j < batch; j++) await ipc.invoke("app.version");
  times.push((performance.now() - start) / batch);
}
const mean = (performance.now() - begin) / rounds;
times.sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
console.log("DORV-BENCH " + JSON.stringify({ case: "invoke", rounds, mean, median: at(0.5), p90: at(0.9), p99: at(0.99) }));
