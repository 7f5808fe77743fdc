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
import { wireTitleStrip } from './titlebar';
import type { Theme } from './types';

function currentTheme(): Theme {
  return document.documentElement.dataset.theme === 'light' ? 'light' : 'dark';
}

wireTitleStrip(one('.titlebar'));
placeLockup(byId('brand'), currentTheme());
