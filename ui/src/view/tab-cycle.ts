// Tab and Shift+Tab go round the page's controls. Past the last control
// the webview would hand the focus to the window around it, which has no
// control of its own: one Tab in three would then show focus nowhere.
// The open sheet keeps its own cycle (dialog-focus.ts).

import { tabStops } from './dialog-focus';

export function cycleTabWithinPage(): void {
  document.addEventListener('keydown', (event) => {
    // WebKitGTK names Shift+Tab (GDK's ISO_Left_Tab) by its key code only.
    const tab = event.key === 'Tab' || event.code === 'Tab';
    if (!tab || event.defaultPrevented) return;
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const stops = tabStops(document.body).filter((el) => el.closest('[inert]') === null);
    if (stops.length === 0) return;
    const at = stops.indexOf(document.activeElement as HTMLElement);
    const first = stops[0]!;
    const last = stops[stops.length - 1]!;
    let next: HTMLElement | null = null;
    if (event.shiftKey && (at === 0 || at === -1)) next = last;
    else if (!event.shiftKey && (at === stops.length - 1 || at === -1)) next = first;
    if (next === null) return;
    event.preventDefault();
    next.focus();
  });
}

/**
 * Gives the page the focus it starts with: the page itself, as a document
 * has it (not one of its controls, which would show a ring nobody asked
 * for), so that a screen reader starts on the page and the first Tab goes
 * to the first control. `page` takes the focus from script only
 * (tabindex -1), never a Tab stop.
 */
export function focusPageAtStart(page: HTMLElement): void {
  if (document.activeElement === null || document.activeElement === document.body) {
    page.focus({ preventScroll: true });
  }
}
