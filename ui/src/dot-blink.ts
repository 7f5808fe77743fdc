// The live dots' blink. The page is painted in software, and each frame costs
// about as much however little of it changes, so a running animation keeps
// the page busy on every display frame for as long as it runs, although the
// dot holds still for 88 % of each period. So the blink's keyframes are held
// paused (motion.css), and a timer aligned to the period draws them only
// through the part in which the dot changes, in fewer frames than the
// display's: each frame seeks the keyframes to its own moment, so every frame
// shows exactly the designed opacity at that moment of the period.

// The length of `--dot-period`; its keyframes move from 88 % to 100 %.
const period = 4_000;
const stillUntil = (period * 22) / 25;
// The moments drawn, in ms after 88 %: a grid of 30 ms (about 33 a second,
// with the dimmest moment, 94 %, on it), less the moments at which the
// eased-out curve has all but settled and the dot would differ from the
// frame before by less than 1/32 of full opacity (the page test checks
// this against the keyframes). The period's end shows the still dot again.
const drawn = [30, 60, 90, 120, 240, 270, 300, 330, 360].map((at) => stillUntil + at);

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
  const frame = (index: number): void => {
    // Nothing is drawn while the window is closed to the status item.
    if (index >= drawn.length || reducedMotion.matches || document.hidden) {
      showPhase(0);
      periodStart += period;
      at(periodStart + drawn[0], () => frame(0));
      return;
    }
    showPhase(drawn[index]);
    const next = index + 1;
    at(periodStart + (drawn[next] ?? period), () => frame(next));
  };
  at(drawn[0], () => frame(0));
}
