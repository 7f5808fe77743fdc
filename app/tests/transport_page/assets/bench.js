// The benchmark's page: says when its script first runs (wall clock, ms since
// the epoch), then times 1,000 sequential invokes of a trivial command.
console.log("DORV-BENCH " + JSON.stringify({ case: "script", at: Date.now() }));
const ipc = window.__DORV_IPC__;
const rounds = 1000;
const times = [];
for (let i = 0; i < rounds; i++) {
  const start = performance.now();
  await ipc.invoke("app.version");
  times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
console.log("DORV-BENCH " + JSON.stringify({ case: "invoke", rounds, median: at(0.5), p90: at(0.9), p99: at(0.99) }));
