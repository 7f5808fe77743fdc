// The user's choice of dark, light or "Match the system", remembered in the
// page's local storage. It decides the token set, the lockup variant and the
// window's own theme.

import { placeLockup } from '../brand/lockup';
import { invoke } from '../ipc';
import type { Theme } from '../types';

export type AppearanceChoice = 'dark' | 'light' | 'system';

export const appearanceKey = 'appearance.v1';
const lightQuery = '(prefers-color-scheme: light)';

/** The stored choice; anything but "light" or "system", or no storage, reads as dark. */
export function readChoice(storage: () => Storage = () => window.localStorage): AppearanceChoice {
  try {
    const stored = storage().getItem(appearanceKey);
    return stored === 'light' || stored === 'system' ? stored : 'dark';
  } catch {
    return 'dark';
  }
}

function writeChoice(choice: AppearanceChoice): void {
  try {
    window.localStorage.setItem(appearanceKey, choice);
  } catch {
    // Storage full or disabled: the choice lasts until the page reloads.
  }
}

export function effectiveTheme(choice: AppearanceChoice, systemPrefersLight: boolean): Theme {
  return choice === 'light' || (choice === 'system' && systemPrefersLight) ? 'light' : 'dark';
}

export interface AppearanceElements {
  root: HTMLElement;
  brand: HTMLElement;
  radios: HTMLInputElement[];
}

/** Reads the choice, applies it, and follows the radios and the system preference. */
export function setUpAppearance(el: AppearanceElements): void {
  const system = window.matchMedia(lightQuery);
  let choice = readChoice();

  const apply = () => {
    const theme = effectiveTheme(choice, system.matches);
    if (theme === 'light') el.root.setAttribute('data-theme', 'light');
    else el.root.removeAttribute('data-theme');
    placeLockup(el.brand, theme);
    invoke('window.set_theme', { theme }).catch(() => {
      // A refused theme leaves the window as it was; the page's colours still change.
    });
    for (const radio of el.radios) radio.checked = radio.value === choice;
  };

  apply();
  for (const radio of el.radios) {
    radio.addEventListener('change', () => {
      if (radio.value !== 'dark' && radio.value !== 'light' && radio.value !== 'system') return;
      choice = radio.value;
      writeChoice(choice);
      apply();
    });
  }
  system.addEventListener('change', () => {
    if (choice === 'system') apply();
  });
}
