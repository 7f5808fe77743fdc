// High contrast on the desktop's request. The native side reads the
// desktop's own setting and reports its changes, as it does for the colour
// scheme; a plain browser has no native source, and its media query is the
// system's. The stylesheet answers data-contrast="more" on the root.

import { invoke, listen } from '../ipc';

const moreQuery = '(prefers-contrast: more)';

export async function followContrast(root: HTMLElement): Promise<void> {
  const show = (more: boolean): void => {
    if (more) root.setAttribute('data-contrast', 'more');
    else root.removeAttribute('data-contrast');
  };
  let heard = false;
  const subscribed = listen('system://contrast', (contrast) => {
    if (contrast !== 'more' && contrast !== 'normal') return;
    heard = true;
    show(contrast === 'more');
  }).catch(() => null);
  const answer = await invoke('system.contrast').catch(() => null);
  const unlisten = await subscribed;
  if (answer === 'more' || answer === 'normal') {
    if (!heard) show(answer === 'more');
    return;
  }
  unlisten?.();
  const query = window.matchMedia(moreQuery);
  query.addEventListener('change', () => show(query.matches));
  show(query.matches);
}
