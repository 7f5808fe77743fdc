// The brand lockup (mark + outlined wordmark), both colour variants, carried
// in the script. The SVGs are design assets made by ui/design/make-art.mjs.
import type { Theme } from '../types';
import dark from './lockup-dark.svg?raw';
import light from './lockup-light.svg?raw';

const variants: Record<Theme, string> = { dark: dark.trim(), light: light.trim() };

/** Puts the lockup variant for the effective theme into the brand element. */
export function placeLockup(brand: HTMLElement, theme: Theme): void {
  // A trusted asset of the build, never outside input.
  brand.innerHTML = variants[theme];
  const svg = brand.firstElementChild;
  svg?.setAttribute('aria-hidden', 'true');
  svg?.setAttribute('focusable', 'false');
}
