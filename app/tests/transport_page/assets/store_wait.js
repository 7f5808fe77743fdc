// A store change that waits for another process's lock, and the page around
// it: a timer that should fire every 20 ms and a button clicked by script
// every 50 ms, whose handler asks the native side for the window's theme.
// Reports, as "DORV-TEST " + JSON lines, how late each of them was while the
// change waited, and the order in which the store's answers came.
const ipc = window.__DORV_IPC__;
const report = (record) => console.log("DORV-TEST " + JSON.stringify(record));
const outcome = async (name, args) => {
  try {
    return { ok: true, value: await ipc.invoke(name, args) };
  } catch (reason) {
    return { ok: false, reason };
  }
};

const TIMER_MS = 20;
let lastTick = performance.now();
let longestTimerGap = 0;
const timer = setInterval(() => {
  const now = performance.now();
  longestTimerGap = Math.max(longestTimerGap, now - lastTick);
  lastTick = now;
}, TIMER_MS);

const roundTrips = [];
const probe = document.getElementById("probe");
probe.addEventListener("click", async () => {
  const sent = performance.now();
  await outcome("window.theme", {});
  roundTrips.push(performance.now() - sent);
});
const clicker = setInterval(() => probe.click(), 50);

report({ case: "ready" });
const started = performance.now();
// When each answer came (the page's own promise steps may settle two answers
// that arrive together in either order).
const settled = {};
const select = outcome("select_instance", { id: "b" }).then(
  (o) => ((settled.select = performance.now() - started), o),
);
const list = outcome("list_instances", {}).then(
  (o) => ((settled.list = performance.now() - started), o),
);
const [selected, listed] = await Promise.all([select, list]);
const waited = performance.now() - started;
clearInterval(clicker);
clearInterval(timer);
report({
  case: "waited",
  selected,
  listed,
  selectMs: Math.round(settled.select),
  listMs: Math.round(settled.list),
  waitedMs: Math.round(waited),
  longestTimerGapMs: Math.round(longestTimerGap),
  roundTripsMs: roundTrips.map(Math.round),
});

// The lock is let go once the test has read the above: the same change then goes through.
for (let attempt = 0; attempt < 100; attempt++) {
  const again = await outcome("select_instance", { id: "b" });
  if (again.ok || attempt === 99) {
    report({ case: "changed", again });
    break;
  }
  await new Promise((resolve) => setTimeout(resolve, 100));
}
