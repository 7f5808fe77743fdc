// A stand-in page: reads the sample chart through the command bridge and
// lists its readings; the title strip drags the window.
const ipc = window.__DORV_IPC__;
const status = document.getElementById("status");
const rows = document.getElementById("rows");
const strip = document.getElementById("strip");

strip.addEventListener("mousedown", (e) => {
  if (e.button !== 0) return;
  if (e.detail === 2) ipc.invoke("window.toggle_maximize");
  else ipc.invoke("window.start_dragging");
});

const count = (n) => (typeof n === "number" ? n.toLocaleString("en-US") : "—");

try {
  const chart = await ipc.invoke("demo_chart");
  const readings = (chart.groups ?? []).flatMap((g) =>
    (g.readings ?? []).map((r) => ({ source: g.source, ...r })));
  status.textContent = `${chart.instance?.name ?? "Sample chart"} — ${readings.length} readings`;
  for (const r of readings) {
    const li = document.createElement("li");
    const name = document.createElement("span");
    name.textContent = r.package;
    const from = document.createElement("span");
    from.className = "source";
    from.textContent = `${r.source} · ${r.state}`;
    name.append(from);
    const value = document.createElement("span");
    value.className = "value";
    value.textContent = count(r.value);
    li.append(name, value);
    rows.append(li);
  }
} catch (failure) {
  status.textContent = failure;
  status.classList.add("failed");
}
