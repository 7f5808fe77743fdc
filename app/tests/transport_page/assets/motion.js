// Reports whether the page is asked for reduced motion, as a "DORV-TEST "
// + JSON line.
const reduce = window.matchMedia("(prefers-reduced-motion: reduce)");
console.log("DORV-TEST " + JSON.stringify({ case: "motion", reduce: reduce.matches }));
