// The chart view: the page state, the refresh that reads the selected
// instance's chart, and the render that draws it and hands the tray its copy.

import { failureText, invoke } from '../ipc';
import type { Store } from '../types';
import { normaliseChart, shiftToNow, type Chart } from './chart-model';
import { startClock } from './format';
import { renderIdentity } from './identity';
import { selectedInstance } from './instances';
import { CardView } from './card-view';
import { renderBanner, renderFooter, renderHeadMeta, renderTotals } from './render';
import { trayLines, trayTitle } from './tray-lines';

export interface ChartViewElements {
  refreshButton: HTMLElement;
  banner: HTMLElement;
  headMeta: HTMLElement;
  identity: HTMLElement;
  signOut: HTMLElement;
  totals: HTMLElement;
  card: HTMLElement;
  foot: HTMLElement;
}

export class ChartView {
  /** The last store a store command answered; replaced whole. */
  store: Store = { instances: [], selectedId: null };
  private chart: Chart | null = null;
  private lastError: string | null = null;
  // The instance the chart and the error were read from: after a switch, a
  // chart read from another instance must never show under this one's name.
  private readFrom: string | null = null;
  // Refreshes may overlap; a result is dropped when a refresh started later
  // has already set the chart or the error.
  private started = 0;
  private latestApplied = 0;
  private readonly card: CardView;

  constructor(private readonly el: ChartViewElements) {
    this.card = new CardView(el.card);
  }

  /**
   * Reads the selected instance's chart and renders, once `drawAfter` has
   * settled (start-up's appearance). Never fails.
   */
  async refresh(drawAfter?: Promise<unknown>): Promise<void> {
    const instance = selectedInstance(this.store);
    const ticket = ++this.started;
    this.el.refreshButton.setAttribute('data-busy', '1');
    let outcome: { chart: Chart } | { error: string };
    try {
      const demo = instance.kind === 'demo';
      const answer = demo
        ? await invoke('demo_chart')
        : await invoke('fetch_chart', { url: instance.url, instanceId: instance.id });
      const read = normaliseChart(answer);
      outcome = 'chart' in read && demo ? { chart: shiftToNow(read.chart, Date.now()) } : read;
    } catch (reason) {
      outcome = { error: failureText(reason) };
    }
    if (ticket > this.latestApplied) {
      this.latestApplied = ticket;
      if (this.readFrom !== instance.id) this.chart = null;
      this.readFrom = instance.id;
      if ('chart' in outcome) {
        this.chart = outcome.chart;
        this.lastError = null;
      } else {
        this.lastError = outcome.error;
      }
    }
    if (drawAfter) await drawAfter.catch(() => undefined);
    this.el.refreshButton.setAttribute('data-busy', '');
    this.render();
  }

  /** Resolves once the card shows the whole of the last render; a long chart's far rows follow its first frame. */
  whole(): Promise<void> {
    return this.card.whole();
  }

  /** Draws the page state as of now, and sends the tray its title and lines. */
  render(): void {
    const now = Date.now();
    startClock();
    const instance = selectedInstance(this.store);
    // Until the selected instance's own read ends, nothing read elsewhere shows.
    const own = this.readFrom === instance.id;
    const chart = own ? this.chart : null;
    const lastError = own ? this.lastError : null;
    // The tray's copy goes out first: the native side builds its menu while
    // the page draws.
    invoke('update_tray', {
      title: trayTitle(instance.name, chart),
      lines: trayLines(chart, now),
    }).catch(() => {
      // The tray keeps its previous menu until the next render.
    });
    this.card.noteView();
    renderBanner(this.el.banner, lastError);
    renderHeadMeta(this.el.headMeta, chart);
    renderIdentity(this.el.identity, this.el.signOut, instance);
    renderTotals(this.el.totals, chart);
    this.card.render(chart, lastError, now);
    renderFooter(this.el.foot, chart, now);
  }
}
