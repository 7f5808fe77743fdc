// The live dots' blink. The page is painted in software, and each frame costs
// about as much however little of it changes, so a running animation keeps
// the page busy on every display frame for as long as it runs, although the
// dot holds still for 88 % of each period. So the blink's keyframes are held
// paused (motion.css), and a timer aligned to the period draws them only
// through the part in which the dot changes, in fewer frames than the
// display's: each frame seeks the keyframes to its own moment, so every frame
// shows exactly the designed opacity at that moment of the period.

// The length of `--dot-period`, and where its keyframes first move (88 %).
const period = 4_000;
const stillUntil = (period * 22) / 25;
// Each half of the blink in 8 frames (30 ms apart, about 33 a second), so
// that the dimmest moment (94 %) is one of them.
const frameEvery = (period - stillUntil) / 16;
// The first frame that differs from the still dot.
const firstFrame = stillUntil + frameEvery;

function showPhase(phase: number): void {
  for (const animation of document.getAnimations()) {
    if ((animation as CSSAnimation).animationName === 'drv-tick') animation.currentTime = phase;
  }
}

export function startDotBlink(): void {
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  const origin = performance.now();
  // Every wait is measured from the same origin, so late timers never add up.
  const at = (time: number, run: () => void): void => {
    window.setTimeout(run, Math.max(0, origin + time - performance.now()));
  };
  let periodStart = 0;
  const frame = (phase: number): void => {
    // Nothing is drawn while the window is closed to the status item.
    if (phase >= period || reducedMotion.matches || document.hidden) {
      showPhase(0);
      periodStart += period;
      at(periodStart + firstFrame, () => frame(firstFrame));
      return;
    }
    showPhase(phase);
    const next = Math.min(period, phase + frameEvery);
    at(periodStart + next, () => frame(next));
  };
  at(firstFrame, () => frame(firstFrame));
}
