// "Start Dorv when you log in", in the instances sheet. Whether Dorv starts
// at login is the native side's to know (an autostart entry, or a portal's
// answer): the box is read again each time the sheet opens, and after a
// change it shows the state the native side answers. A change that fails
// puts the box back and shows the reason under it, as the hand form shows
// its own failures.

import { failureText, invoke } from '../ipc';

export interface StartAtLoginElements {
  box: HTMLInputElement;
  note: HTMLElement;
}

export class StartAtLogin {
  // The state last read or answered, which a failed change goes back to.
  private shown = false;

  constructor(private readonly el: StartAtLoginElements) {}

  /** Reads the state whenever `opener` opens the sheet; sends each change. */
  wire(opener: HTMLElement): void {
    opener.addEventListener('click', () => void this.read());
    this.el.box.addEventListener('change', () => void this.change(this.el.box.checked));
  }

  async read(): Promise<void> {
    this.clearFailure();
    try {
      this.show(await invoke('autostart.get'));
    } catch (reason) {
      console.warn('could not read whether Dorv starts at login:', failureText(reason));
    }
  }

  private async change(enabled: boolean): Promise<void> {
    this.el.box.setAttribute('aria-busy', 'true');
    try {
      this.show(await invoke('autostart.set', { enabled }));
      this.clearFailure();
    } catch (reason) {
      console.warn('could not change whether Dorv starts at login:', failureText(reason));
      this.show(this.shown);
      this.el.note.classList.add('is-error');
      this.el.note.setAttribute('role', 'alert');
      this.el.note.textContent = failureText(reason);
      this.el.note.hidden = false;
    } finally {
      this.el.box.removeAttribute('aria-busy');
    }
  }

  private show(enabled: boolean): void {
    this.shown = enabled;
    this.el.box.checked = enabled;
  }

  private clearFailure(): void {
    const note = this.el.note;
    note.hidden = true;
    note.classList.remove('is-error');
    note.removeAttribute('role');
    note.textContent = '';
  }
}
