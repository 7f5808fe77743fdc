// The 30 px strip at the top is where the window is moved from: the shell
// starts a move-drag on a press there and toggles maximise on a double click.
import { invoke } from './ipc';

const ignore = () => {};

export function wireTitleStrip(strip: HTMLElement): void {
  strip.addEventListener('mousedown', (event) => {
    // The second press of a double click belongs to the double click.
    if (event.button !== 0 || event.detail > 1) return;
    event.preventDefault();
    invoke('window.start_dragging').catch(ignore);
  });
  strip.addEventListener('dblclick', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    invoke('window.toggle_maximize').catch(ignore);
  });
}
