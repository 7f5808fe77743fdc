// The page's start-up: the store, the controls, the appearance, the tray's
// request to read, the first chart, then the timers that keep the window and
// the tray current while the window is shown or hidden.

import { byId, one } from './dom';
import { invoke, listen } from './ipc';
import { setUpAppearance } from './view/appearance';
import { ChartView } from './view/chart-view';
import { warmClock } from './view/format';
import { followContrast } from './view/contrast';
import { wireIdentityMenu } from './view/identity-menu';
import { cycleTabWithinPage, focusPageAtStart } from './view/tab-cycle';
import { setUpZoom } from './view/zoom';
import { InstancesSheet } from './view/sheet';
import { StartAtLogin } from './view/start-at-login';
import { startUpdateNotice } from './update-notice';

const reRenderEvery = 30_000;
const reReadEvery = 300_000;

export interface RunningPage {
  view: ChartView;
  sheet: InstancesSheet;
}

export async function startPage(): Promise<RunningPage> {
  const view = new ChartView({
    refreshButton: byId('refresh-btn'),
    banner: byId('banner'),
    headMeta: byId('head-meta'),
    identity: byId('identity'),
    signOut: byId('menu-signout'),
    totals: byId('totals'),
    card: byId('card'),
    foot: byId('foot'),
  });
  // The page stays busy-looking until the first read ends.
  byId('refresh-btn').setAttribute('data-busy', '1');

  // 1. The store; with no selection the page shows Demo, and nothing is
  // written. The command never fails; should the bridge fail or answer
  // something else, the page still starts on Demo rather than stay blank.
  const store = await invoke('list_instances').catch(() => null);
  view.store =
    store && Array.isArray(store.instances)
      ? { instances: store.instances, selectedId: store.selectedId || 'demo' }
      : { instances: [], selectedId: 'demo' };

  // 2. Controls: the refresh button, the instances sheet and "Sign out".
  byId('refresh-btn').addEventListener('click', () => void view.refresh());
  const sheet = new InstancesSheet(
    {
      backdrop: byId('sheet'),
      dialog: one('#sheet > .sheet'),
      list: byId('instance-list'),
      close: byId('sheet-close'),
      identityMenu: byId<HTMLDetailsElement>('identity-menu'),
      identity: byId('identity'),
      menuInstances: byId('menu-instances'),
      menuSignOut: byId('menu-signout'),
      signIn: one('.signin'),
      host: byId<HTMLInputElement>('f-host'),
      signInGo: byId('signin-go'),
      signInNote: byId('signin-note'),
      form: byId<HTMLFormElement>('instance-form'),
      name: byId<HTMLInputElement>('f-name'),
      url: byId<HTMLInputElement>('f-url'),
      token: byId<HTMLInputElement>('f-token'),
      formNote: one('#instance-form > .form-note'),
      outside: [one('.titlebar'), one('main.page')],
    },
    view,
  );
  sheet.wire();
  wireIdentityMenu(byId<HTMLDetailsElement>('identity-menu'), byId('identity'));
  cycleTabWithinPage();
  focusPageAtStart(one('main.page'));
  setUpZoom();
  new StartAtLogin({
    box: byId<HTMLInputElement>('autostart'),
    note: byId('autostart-note'),
  }).wire(byId('menu-instances'));

  // 3. Appearance, and 4. the tray's "Read the chart": started in this order
  // but not waited for, so that the first read goes out with them rather
  // than a few round trips later. The first chart is drawn only once the
  // appearance is applied: a light page never shows dark first.
  const appearance = setUpAppearance({
    root: document.documentElement,
    brand: byId('brand'),
    radios: [...document.querySelectorAll<HTMLInputElement>('input[name="appearance"]')],
  });
  const contrast = followContrast(document.documentElement);
  const trayListener = listen('tray://refresh', () => void view.refresh()).catch(
    (reason: unknown) => {
      console.warn('tray refresh events unavailable:', reason);
    },
  );

  // 5. The first chart, or the first error. The clock format the render
  // needs is made while the read is answered.
  const firstRead = view.refresh(Promise.all([appearance, contrast]));
  warmClock();
  await firstRead;
  await trayListener;
  await appearance;
  await contrast;

  // 6. Timers.
  window.setInterval(() => view.render(), reRenderEvery);
  window.setInterval(() => void view.refresh(), reReadEvery);

  // 7. The update notice: its first check runs now, not awaited.
  startUpdateNotice();
  return { view, sheet };
}
