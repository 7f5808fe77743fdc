// Tries every way a page can navigate its window, each after the previous
// one had its chance; reports "DORV-TEST " + JSON lines. A page that is
// loaded once reports "loaded" once and then "still".
const report = (record) => console.log("DORV-TEST " + JSON.stringify(record));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

report({ case: "loaded", at: location.href });
await pause(500);
document.getElementById("form").submit();
await pause(500);
location.assign("/navigation.html?assigned");
await pause(500);
location.href = "dorv://localhost/index.html";
await pause(500);
location.reload();
await pause(500);
history.go(0);
await pause(1000);
report({ case: "still", at: location.href });
