// Draws the page's smaller parts (banner, head meta, totals, footer) and the
// write helpers the card uses too. Every part is updated in place: a value
// that did not change is not written, so a re-render leaves the browser
// nothing to restyle or lay out again. Every text from a chart goes in as
// text, never as markup.

import type { Chart, Instant } from './chart-model';
import { clockTime, emDash, formatCount, nextRunText, runsText } from './format';

export function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (className) made.className = className;
  made.append(...children);
  return made;
}

export function setText(node: Text, text: string): void {
  if (node.data !== text) node.data = text;
}

/** A text node that remembers what it shows, so an unchanged text costs no call into the page. */
export class TextSlot {
  readonly node = document.createTextNode('');
  private shown = '';

  set(text: string): void {
    if (text === this.shown) return;
    this.node.data = text;
    this.shown = text;
  }
}

/** An attribute of one element that remembers its value, as TextSlot does. */
export class AttributeSlot {
  constructor(
    private readonly owner: Element,
    private readonly name: string,
    private shown: string | null = null,
  ) {}

  set(value: string): void {
    if (value === this.shown) return;
    this.owner.setAttribute(this.name, value);
    this.shown = value;
  }
}

/** The element's text, written only when it differs. */
export function setContent(el: Element, text: string): void {
  const only = el.firstChild;
  if (only !== null && only === el.lastChild && only.nodeType === Node.TEXT_NODE) {
    setText(only as Text, text);
  } else if (el.textContent !== text) {
    el.textContent = text;
  }
}

/**
 * Gives `parent` exactly `count` children made by `make`, keeping those it
 * has when the count is unchanged; `fill` then writes child i.
 */
function keepChildren(
  parent: HTMLElement,
  count: number,
  make: () => Element,
  fill: (child: Element, i: number) => void,
): void {
  if (parent.childElementCount !== count || parent.childNodes.length !== count) {
    parent.replaceChildren(...Array.from({ length: count }, make));
  }
  for (let i = 0; i < count; i++) fill(parent.children[i]!, i);
}

export function renderTotals(totals: HTMLElement, chart: Chart | null): void {
  const entries = chart?.totals ?? [];
  keepChildren(
    totals,
    entries.length,
    // Divs, not spans: WebKitGTK leaves the text of a span laid out as a
    // block out of the accessibility tree.
    () => element('div', 'total', element('div', 'label'), element('div', 'num')),
    (tile, i) => {
      const t = entries[i]!;
      setContent(tile.children[0]!, t.label);
      setContent(tile.children[1]!, t.value === null ? emDash : formatCount(t.value));
    },
  );
}

export function renderFooter(foot: HTMLElement, chart: Chart | null, now: Instant): void {
  if (chart === null) {
    if (foot.firstChild !== null) foot.replaceChildren();
    return;
  }
  const texts = [runsText(chart.runsRecorded), nextRunText(chart.nextRunAt, now)];
  keepChildren(
    foot,
    2,
    () => element('div', ''),
    (span, i) => setContent(span, texts[i]!),
  );
}

export function renderHeadMeta(meta: HTMLElement, chart: Chart | null): void {
  setContent(meta, chart === null ? '' : 'last run ' + clockTime(chart.generatedAt));
}

export function renderBanner(banner: HTMLElement, lastError: string | null): void {
  const hidden = lastError === null;
  if (banner.hidden !== hidden) banner.hidden = hidden;
  setContent(banner, lastError ?? '');
}
