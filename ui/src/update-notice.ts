// The update notice: the page asks the update channel for a newer release at
// start and every six hours until it holds one, shows "Dorv {version} is
// ready." with "Restart to update", and on a click downloads and installs it
// and restarts the application. Failures stay out of the user's way: the
// console gets them, the user gets one fixed sentence.

import { byId } from './dom';
import { invoke } from './ipc';
import { settings } from './settings';

const checkEvery = 21_600_000;
const ready = 'Restart to update';

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export function startUpdateNotice(): void {
  const note = byId('update');
  const text = byId('update-text');
  const go = byId<HTMLButtonElement>('update-go');
  // Once found, an update stays held for the life of the page.
  let held: UpdateMetadata | null = null;

  const check = async (): Promise<void> => {
    if (held) return;
    try {
      const found = await invoke('updater.check');
      if (!found || held) return;
      held = found;
      text.textContent = `Dorv ${found.version} is ready.`;
      note.hidden = false;
    } catch (reason) {
      console.warn('update check failed:', reason);
    }
  };

  const install = async (): Promise<void> => {
    if (!held || go.disabled) return;
    go.disabled = true;
    go.textContent = 'Updating…';
    try {
      // The download reports its progress on this channel; nothing here needs it.
      await invoke('updater.download_and_install', {
        rid: held.rid,
        onEvent: `updater://download/${held.rid}`,
      });
      await invoke('process.restart');
    } catch (reason) {
      console.warn('update install failed:', reason);
      go.disabled = false;
      go.textContent = ready;
      text.textContent = `The update did not install. Try again, or download it from ${settings.website}.`;
    }
  };

  go.addEventListener('click', () => void install());
  void check();
  window.setInterval(() => void check(), checkEvery);
}
