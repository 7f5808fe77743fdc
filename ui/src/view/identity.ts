// The identity block in the header: the selected instance's mark and name.

import type { Instance } from '../types';
import { fnv1a, identiconCells, identiconSeed } from './identicon';

const svgNs = 'http://www.w3.org/2000/svg';
const avatarSize = 22;

/** The mark of a seed, drawn in the current token colours so it follows the appearance. */
export function avatarSvg(seed: string): SVGSVGElement {
  const svg = document.createElementNS(svgNs, 'svg');
  svg.setAttribute('class', 'avatar');
  svg.setAttribute('width', String(avatarSize));
  svg.setAttribute('height', String(avatarSize));
  svg.setAttribute('viewBox', '0 0 5 5');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('shape-rendering', 'crispEdges');
  for (const cell of identiconCells(fnv1a(seed))) {
    const rect = document.createElementNS(svgNs, 'rect');
    rect.setAttribute('x', String(cell.x));
    rect.setAttribute('y', String(cell.y));
    rect.setAttribute('width', '1');
    rect.setAttribute('height', '1');
    // A custom property cannot be a presentation attribute; a style can.
    rect.style.fill = cell.strong ? 'var(--text-strong)' : 'var(--text-muted)';
    svg.append(rect);
  }
  return svg;
}

// What each identity block shows, so that a render of the same instance
// leaves the header untouched.
const shown = new WeakMap<HTMLElement, { seed: string; name: string }>();

export function renderIdentity(
  summary: HTMLElement,
  signOut: HTMLElement,
  instance: Instance,
): void {
  const hidden = !(instance.kind === 'hosted' && instance.hasToken);
  if (signOut.hidden !== hidden) signOut.hidden = hidden;
  const seed = identiconSeed(instance);
  const last = shown.get(summary);
  if (last?.seed === seed && last.name === instance.name && summary.childElementCount === 2) return;
  shown.set(summary, { seed, name: instance.name });
  // Named by the instance alone: the drawn caret is no part of its name.
  summary.setAttribute('aria-label', instance.name);
  const who = document.createElement('span');
  who.className = 'identity__who';
  const name = document.createElement('b');
  name.textContent = instance.name;
  who.append(name);
  summary.replaceChildren(avatarSvg(seed), who);
}
