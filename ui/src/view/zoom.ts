// Zoom for low vision: Ctrl+Plus and Ctrl+Minus step the webview's own zoom
// level, Ctrl+0 brings it back to 100 %. The level is remembered in the
// page's local storage beside the appearance and applied at start.

import { invoke } from '../ipc';

export const zoomKey = 'zoom.v1';
const levels = [0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3];

export function readZoom(storage: () => Storage = () => window.localStorage): number {
  try {
    const stored = Number(storage().getItem(zoomKey));
    return levels.includes(stored) ? stored : 1;
  } catch {
    return 1;
  }
}

/** The level one step from `level`, up (+1) or down (-1), within the steps. */
export function stepZoom(level: number, direction: 1 | -1): number {
  const at = levels.indexOf(level);
  const from = at >= 0 ? at : levels.indexOf(1);
  return levels[Math.min(levels.length - 1, Math.max(0, from + direction))]!;
}

function apply(level: number): void {
  invoke('window.set_zoom', { level }).catch(() => {
    // A shell without zoom leaves the page as it is.
  });
}

export function setUpZoom(): void {
  let level = readZoom();
  if (level !== 1) apply(level);
  document.addEventListener('keydown', (event) => {
    if (!event.ctrlKey || event.altKey || event.metaKey) return;
    let next: number;
    if (event.key === '+' || event.key === '=') next = stepZoom(level, 1);
    else if (event.key === '-' || event.key === '_') next = stepZoom(level, -1);
    else if (event.key === '0') next = 1;
    else return;
    event.preventDefault();
    if (next === level) return;
    level = next;
    try {
      window.localStorage.setItem(zoomKey, String(level));
    } catch {
      // Storage full or disabled: the level lasts until the page reloads.
    }
    apply(level);
  });
}
