// The page's entry. The stylesheet parts are bundled into one file.
import './styles/fonts.css';
import './styles/tokens.css';
import './styles/base.css';
import './styles/head.css';
import './styles/chart.css';
import './styles/sheet.css';
import './styles/motion.css';

import { placeLockup } from './brand/lockup';
import { byId, one } from './dom';
import { startDotBlink } from './dot-blink';
import { startPage, type RunningPage } from './startup';
import { wireTitleStrip } from './titlebar';
import type { Theme } from './types';

declare global {
  interface Window {
    /** The running page, for the developer tools and the page tests. */
    dorvPage?: Promise<RunningPage>;
  }
}

function currentTheme(): Theme {
  return document.documentElement.dataset.theme === 'light' ? 'light' : 'dark';
}

function start(): void {
  wireTitleStrip(one('.titlebar'));
  placeLockup(byId('brand'), currentTheme());
  startDotBlink();

  // Start-up: the store, the controls, the appearance, the first chart and the
  // timers. The lockup above is in place before it, as the page should look
  // while the first read runs.
  window.dorvPage = startPage();
}

// The script loads asynchronously, so that it starts as soon as it arrives
// rather than after the stylesheet and the first layout; should it arrive
// before the document is parsed, it waits for the rest of the markup.
if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
