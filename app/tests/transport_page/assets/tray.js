// The page's side of the status item: each "tray://refresh" from the menu
// sends the next update_tray call of a fixed list, as the real page sends one
// after each read. Every outcome is one console line: "DORV-TEST " + JSON.
const ipc = window.__DORV_IPC__;
const report = (record) => console.log("DORV-TEST " + JSON.stringify(record));

const updates = [
  { title: "Demo \u00b7 last run 14:37", lines: [
    { package: "acme-cli", value: "4,127", trail: "+617" },
    { package: "acme_py", value: "awaiting", trail: "" },
    { package: "acme-rs", value: "12,640", trail: "\u2014" },
  ] },
  // A line without its trail: refused before anything is built.
  { title: "Broken", lines: [{ package: "acme-cli", value: "4,127" }] },
  { title: "Dorv", lines: [] },
];
let next = 0;

await ipc.listen("tray://refresh", async (payload) => {
  report({ case: "refresh", payload, visibility: document.visibilityState });
  if (next >= updates.length) return;
  const round = next++;
  try {
    report({ case: "update", round, ok: true, value: await ipc.invoke("update_tray", updates[round]) });
  } catch (reason) {
    report({ case: "update", round, ok: false, reason });
  }
});
document.addEventListener("visibilitychange", () => {
  report({ case: "visibility", state: document.visibilityState });
});
report({ case: "ready" });
