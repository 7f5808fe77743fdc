// The user's choice of dark, light or "Match the system", remembered in the
// page's local storage. It decides the token set, the lockup variant and the
// window's own theme.

import { placeLockup } from '../brand/lockup';
import { invoke, listen } from '../ipc';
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

/**
 * Whether the desktop prefers a light scheme, and its changes. The native
 * side reads the desktop's own setting: the webview's media query there only
 * reflects the window theme this page asked for. A plain browser has no
 * native source, and its media query is the system's.
 */
async function followSystem(onChange: (prefersLight: boolean) => void): Promise<boolean> {
  let heard: boolean | null = null;
  let listenFailure: unknown = null;
  // Subscribed before asking, so that no change falls between the two. The
  // native side takes requests in the order they are sent, so the question
  // goes out at once rather than after the subscription's answer.
  const subscribed = listen('system://color-scheme', (scheme) => {
    if (scheme !== 'light' && scheme !== 'dark') return;
    heard = scheme === 'light';
    onChange(heard);
  }).catch((reason: unknown) => {
    listenFailure = reason;
    return null;
  });
  const answer = await invoke('system.color_scheme').catch(() => null);
  const unlisten = await subscribed;
  if (answer === 'light' || answer === 'dark') {
    if (unlisten === null) console.warn('system appearance changes unavailable:', listenFailure);
    return heard ?? answer === 'light';
  }
  unlisten?.();
  const query = window.matchMedia(lightQuery);
  query.addEventListener('change', () => onChange(query.matches));
  return query.matches;
}

/** Reads the choice, applies it, and follows the radios and the system preference. */
export async function setUpAppearance(el: AppearanceElements): Promise<void> {
  let choice = readChoice();
  let systemPrefersLight = false;

  const apply = () => {
    const theme = effectiveTheme(choice, systemPrefersLight);
    if (theme === 'light') el.root.setAttribute('data-theme', 'light');
    else el.root.removeAttribute('data-theme');
    placeLockup(el.brand, theme);
    invoke('window.set_theme', { theme }).catch(() => {
      // A refused theme leaves the window as it was; the page's colours still change.
    });
    for (const radio of el.radios) radio.checked = radio.value === choice;
  };

  systemPrefersLight = await followSystem((prefersLight) => {
    systemPrefersLight = prefersLight;
    if (choice === 'system') apply();
  });
  apply();
  // Once an arrow key has moved the choice, WebKitGTK no longer counts the
  // focused radio as :focus-visible (the window's theme changes with it), so
  // the group marks itself while the keyboard drives it and the stylesheet
  // rings its focused segment then.
  const group = el.radios[0]?.closest<HTMLElement>('.seg');
  group?.addEventListener('keydown', () => group.setAttribute('data-keyboard', ''));
  group?.addEventListener('pointerdown', () => group.removeAttribute('data-keyboard'));
  for (const radio of el.radios) {
    radio.addEventListener('change', () => {
      if (radio.value !== 'dark' && radio.value !== 'light' && radio.value !== 'system') return;
      choice = radio.value;
      writeChoice(choice);
      apply();
    });
  }
}
