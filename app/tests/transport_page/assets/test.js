// Exercises the command transport as the page sees it and reports every
// outcome as one console line: "DORV-TEST " + JSON.
const ipc = window.__DORV_IPC__;
const shown = document.getElementById("log");
const report = (record) => {
  console.log("DORV-TEST " + JSON.stringify(record));
  shown.textContent += JSON.stringify(record).slice(0, 160) + "\n";
};

const outcome = async (name, args) => {
  try {
    return { ok: true, value: await ipc.invoke(name, args) };
  } catch (reason) {
    return { ok: false, reason, type: typeof reason };
  }
};

report({ case: "loaded", origin: location.origin, secure: window.isSecureContext });

// Blocked by the content security policy: inline code must not run.
let evalBlocked = false;
try {
  new Function("return 1")();
} catch {
  evalBlocked = true;
}
report({ case: "eval", blocked: evalBlocked });

const chart = await outcome("demo_chart");
report({ case: "demo_chart", ok: chart.ok, contract: chart.value?.contract,
         groups: chart.value?.groups?.length, instance: chart.value?.instance?.name });

for (const [name, args] of [
  ["no_such_command", {}],
  ["Demo_Chart", {}],
  ["window.close", {}],
  ["process.exit", { code: 0 }],
  ["window.set_size", { width: 10, height: 10 }],
  ["window.set_theme", { theme: "sepia" }],
  ["window.set_theme", {}],
  ["app.version", undefined],
  ["event.listen", { event: "bad name!", handler: 1 }],
]) {
  const o = await outcome(name, args);
  report({ case: "invoke", name, ...o });
}

// Two listeners of the tray's event; the second unsubscribes at once.
const first = await ipc.listen("tray://refresh", async (payload) => {
  report({ case: "event", listener: 1, payload });
  const o = await outcome("window.set_theme", { theme: "light" });
  report({ case: "theme", theme: "light", ...o });
});
const second = await ipc.listen("tray://refresh", (payload) => {
  report({ case: "event", listener: 2, payload });
});
report({ case: "unlisten", value: await second(), type: typeof first });

// The desktop's colour scheme as the shell reads it, and its changes.
const scheme = await outcome("system.color_scheme");
report({ case: "color-scheme", payload: scheme.value, at: "start" });
await ipc.listen("system://color-scheme", (payload) => {
  report({ case: "color-scheme", payload });
});

document.addEventListener("visibilitychange", () => {
  report({ case: "visibility", state: document.visibilityState, at: performance.now() });
});
setInterval(() => report({ case: "tick", at: performance.now() }), 1000);
report({ case: "ready" });
