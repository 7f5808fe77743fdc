// The readings card: one header per source group and one row per reading.
// A render updates the elements already on screen in place, matched by the
// group's source and the reading's "package#metric", and writes only what
// changed; elements are created for new entries only and removed for gone
// ones. A chart of a thousand readings thus costs the browser little more
// than its changed texts, and a re-render of the same chart almost nothing.
//
// A long chart is written in two steps: the card gets its whole structure
// and the rows in and near the window at once, so the next frame shows the
// chart where the user looks; the other rows follow in short slices after
// that frame is painted, a few frames in all. Rows the user scrolls to
// meanwhile are written before they are drawn, and a newer render takes
// over whatever is still to write.
// Every text from a chart goes in as text, never as markup.

import type { Chart, Group, Instant, Reading } from './chart-model';
import { clockTime, detailLine, emDash, noGroupsDetail, trailOf, valueText } from './format';
import { AttributeSlot, TextSlot, element } from './render';
import { sparkHeight, sparkWidth, sparklineLabel, sparklinePath } from './sparkline';

const svgNs = 'http://www.w3.org/2000/svg';

// A Map, not an object literal: a state such as "constructor" must not find
// anything inherited.
const stateClass = new Map([
  ['held', ' is-held'],
  ['awaiting', ' is-awaiting'],
  ['dead', ' is-dead'],
]);

function sameSeries(a: readonly number[], b: readonly number[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (!Object.is(a[i], b[i])) return false;
  }
  return true;
}

/** What the card keeps of an entry it drew: the element, its key, the last render that used it. */
interface Drawn {
  readonly element: Element;
  readonly key: string;
  used: number;
}

/** A group header: the live dot and source, and the time the source answered. */
class GroupHeader implements Drawn {
  readonly element: HTMLElement;
  used: number;
  private readonly dotClass: AttributeSlot;
  private readonly dotLabel: AttributeSlot;
  private readonly source = new TextSlot();
  private readonly answered = new TextSlot();

  constructor(
    readonly key: string,
    render: number,
  ) {
    this.used = render;
    const dot = element('span', 'live-dot');
    this.dotClass = new AttributeSlot(dot, 'class', 'live-dot');
    // The dot's colour tells an idle source apart; its name says so in words.
    dot.setAttribute('role', 'img');
    this.dotLabel = new AttributeSlot(dot, 'aria-label');
    // Divs, not spans: WebKitGTK leaves the text of a span laid out as a
    // block (a flex item here) out of the accessibility tree.
    this.element = element(
      'div',
      'chart-header',
      element('div', 'chart-header__title', dot, this.source.node),
      element('div', 'chart-header__meta', this.answered.node),
    );
    this.element.setAttribute('role', 'heading');
    this.element.setAttribute('aria-level', '2');
  }

  update(group: Group): void {
    this.dotClass.set(group.live ? 'live-dot' : 'live-dot is-idle');
    this.dotLabel.set(group.live ? 'live' : 'idle');
    this.source.set(group.source);
    this.answered.set(group.answeredAt === null ? '' : clockTime(group.answeredAt));
  }
}

/** A package row: name and detail, sparkline, reading and trail. */
class PackageRow implements Drawn {
  readonly element: HTMLElement;
  used: number;
  /** The reading this row is still to show, when a render left it for later. */
  pending: Reading | null = null;
  private readonly name = new TextSlot();
  // A name cut short by the column shows whole on hover.
  private readonly nameTitle: AttributeSlot;
  private readonly detail = new TextSlot();
  private spark: Sparkline | null = null;
  private readonly placeholder: HTMLElement;
  private readonly readingClass: AttributeSlot;
  private readonly value = new TextSlot();
  private readonly trailClass: AttributeSlot;
  private readonly trail = new TextSlot();
  private shown: Reading | null = null;

  constructor(
    readonly key: string,
    render: number,
  ) {
    this.used = render;
    this.placeholder = element('span', 'sparkline sparkline--empty');
    // The reading and the trail are flex items: divs, so that WebKitGTK
    // keeps their text in the accessibility tree.
    const reading = element('div', 'reading reading--md', this.value.node);
    this.readingClass = new AttributeSlot(reading, 'class', 'reading reading--md');
    // The held tag and the delta are both a span; only the class tells them apart.
    const trail = element('span', 'delta', this.trail.node);
    this.trailClass = new AttributeSlot(trail, 'class', 'delta');
    const name = element('b', '', this.name.node);
    this.nameTitle = new AttributeSlot(name, 'title');
    // A div: an "s" would be read out as a deletion.
    const detail = element('div', '', this.detail.node);
    this.element = element(
      'div',
      'chart-row',
      element('div', 'chart-row__pkg', name, detail),
      this.placeholder,
      reading,
      element('div', 'chart-row__trail', trail),
    );
    this.element.dataset.id = key;
  }

  update(r: Reading, now: Instant): void {
    // The 30-second re-render draws the same chart again: of the same
    // reading only the trail can change, the age of a held one.
    if (r !== this.shown) {
      this.shown = r;
      this.name.set(r.package);
      this.nameTitle.set(r.package);
      this.detail.set(detailLine(r));
      this.updateSparkline(r);
      this.readingClass.set('reading reading--md' + (stateClass.get(r.state) ?? ''));
      this.value.set(valueText(r));
    }
    const trail = trailOf(r, now);
    this.trailClass.set(
      trail.kind === 'held' ? 'stale-tag' : trail.text === emDash ? 'delta is-flat' : 'delta',
    );
    this.trail.set(trail.text);
  }

  private updateSparkline(r: Reading): void {
    if (r.series.length < 2) {
      if (this.spark !== null) {
        this.spark.svg.replaceWith(this.placeholder);
        this.spark = null;
      }
      return;
    }
    if (this.spark === null) {
      this.spark = new Sparkline();
      this.placeholder.replaceWith(this.spark.svg);
    }
    this.spark.update(r);
  }
}

/** The SVG of a series of two or more values. */
class Sparkline {
  readonly svg = document.createElementNS(svgNs, 'svg');
  private readonly svgClass = new AttributeSlot(this.svg, 'class');
  private readonly label = new AttributeSlot(this.svg, 'aria-label');
  private readonly path = document.createElementNS(svgNs, 'path');
  private drawn: readonly number[] = [];

  constructor() {
    this.svg.setAttribute('width', String(sparkWidth));
    this.svg.setAttribute('height', String(sparkHeight));
    this.svg.setAttribute('viewBox', `0 0 ${sparkWidth} ${sparkHeight}`);
    this.svg.setAttribute('fill', 'none');
    this.svg.setAttribute('role', 'img');
    this.path.setAttribute('stroke', 'currentColor');
    this.path.setAttribute('stroke-width', '1.5');
    this.path.setAttribute('stroke-linecap', 'round');
    this.path.setAttribute('stroke-linejoin', 'round');
    this.svg.append(this.path);
  }

  update(r: Reading): void {
    this.svgClass.set(r.state === 'held' ? 'sparkline is-held' : 'sparkline');
    // The label and the path depend on the series alone; an equal series keeps them.
    if (sameSeries(this.drawn, r.series)) return;
    this.label.set(sparklineLabel(r.series));
    this.path.setAttribute('d', sparklinePath(r.series));
    this.drawn = r.series;
  }
}

/**
 * The entries of the last render, for the next one to take again. A chart
 * usually comes back in the same order, so while it does the entry at the
 * same position is taken; from the first difference on, the first unused
 * entry with the key. A chart may repeat a source or a reading: each
 * occurrence keeps its own element, in order.
 */
class Reusable<T extends Drawn> {
  private inOrder = true;
  private byKey: Map<string, T[]> | null = null;

  constructor(
    private readonly previous: readonly T[],
    private readonly render: number,
  ) {}

  take(key: string, position: number): T | undefined {
    let found: T | undefined;
    if (this.inOrder && this.previous[position]?.key === key) {
      found = this.previous[position];
    } else {
      this.inOrder = false;
      this.byKey ??= byKey(this.previous);
      found = this.byKey.get(key)?.find((entry) => entry.used !== this.render);
    }
    if (found !== undefined) found.used = this.render;
    return found;
  }
}

function byKey<T extends Drawn>(entries: readonly T[]): Map<string, T[]> {
  const map = new Map<string, T[]>();
  for (const entry of entries) {
    const list = map.get(entry.key);
    if (list) list.push(entry);
    else map.set(entry.key, [entry]);
  }
  return map;
}

function emptyState(title: string, detail: string): HTMLElement {
  return element(
    'div',
    'empty-state',
    element('div', 'empty-state__title', title),
    element('div', 'empty-state__detail', detail),
  );
}

// Charts up to this many rows are written whole at once: their writes cost
// about as much as finding which rows are in view.
const writeWholeUpTo = 120;
// Rows written per slice after the first frame: about 3 ms of script, and
// as much layout in the frame after it.
const rowsPerSlice = 200;
// Heights of a row with one line of detail and of a group header, for
// placing rows that have not been laid out yet.
const rowHeightGuess = 62;
const headerHeightGuess = 42;

/** The window as noted before a render, in the card's coordinates. */
interface NotedView {
  /** The rows shown then that were near the window, or null for a short chart. */
  readonly rows: [number, number] | null;
  readonly top: number;
  readonly bottom: number;
}

/**
 * The range [first, end) of rows whose boxes meet the window widened by
 * its height above and below, so that a Page Up or Page Down right after a
 * render finds its rows written. Rows are in document order, so their
 * boxes are too.
 */
function rowsNearView(rows: readonly PackageRow[]): [number, number] {
  const height = window.innerHeight;
  const top = -height;
  const bottom = 2 * height;
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (rows[mid]!.element.getBoundingClientRect().bottom < top) lo = mid + 1;
    else hi = mid;
  }
  const first = lo;
  hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (rows[mid]!.element.getBoundingClientRect().top <= bottom) lo = mid + 1;
    else hi = mid;
  }
  return [first, lo];
}

/**
 * The rows a render writes at once: all of a short chart; else the rows
 * noted before the page changed, when the card holds the same rows; else
 * the rows placed by guess near the noted window (measuring them now would
 * lay out the whole new card first).
 */
function rowsToWriteNow(
  rows: readonly PackageRow[],
  noted: NotedView | null,
  sameRows: boolean,
  guessed: [number, number],
): [number, number] {
  if (rows.length <= writeWholeUpTo) return [0, rows.length];
  if (noted === null) return rowsNearView(rows);
  if (sameRows && noted.rows !== null) return noted.rows;
  if (guessed[0] >= 0) return guessed;
  // The window is past the new card's end, which the page will scroll back to.
  const rowsInWindow = Math.ceil((noted.bottom - noted.top) / rowHeightGuess);
  return [Math.max(0, rows.length - rowsInWindow), rows.length];
}

export class CardView {
  private headers: GroupHeader[] = [];
  private rows: PackageRow[] = [];
  private renders = 0;
  // The rows of the last render still to write, from `nextPending` on, all
  // as of the instant `pendingNow`.
  private pending: PackageRow[] = [];
  private nextPending = 0;
  private pendingNow: Instant = 0;
  private sliceScheduled = false;
  private wholeWaiters: (() => void)[] = [];
  private readonly onScroll = (): void => this.writeRowsInView();
  private noted: NotedView | null = null;

  constructor(private readonly card: HTMLElement) {}

  /**
   * Notes which of the rows shown are near the window, before anything else
   * on the page is written: the page is still laid out as the user sees it,
   * so the question costs a few box reads. Asked after the totals have
   * changed, it would cost a layout of the whole card.
   */
  noteView(): void {
    // A card below the window now (the page before its first chart, say)
    // moves up once the page is written: its first rows are the ones to write.
    const cardTop = Math.min(this.card.getBoundingClientRect().top, 0);
    const height = window.innerHeight;
    this.noted = {
      rows: this.rows.length > writeWholeUpTo ? rowsNearView(this.rows) : null,
      top: -cardTop - height,
      bottom: -cardTop + 2 * height,
    };
  }

  render(chart: Chart | null, lastError: string | null, now: Instant): void {
    this.renders++;
    this.dropPending();
    const noted = this.noted;
    this.noted = null;
    if (chart === null) {
      this.showEmpty('Nothing to show yet.', lastError ?? 'Add an instance to read its chart.');
    } else if (chart.groups.length === 0) {
      this.showEmpty('No readings yet.', noGroupsDetail(chart.runsRecorded, chart.nextRunAt, now));
    } else {
      this.showGroups(chart.groups, now, noted);
    }
    if (this.pending.length === 0) this.settle();
  }

  /** Resolves once every row shows what the last render asked of it. */
  whole(): Promise<void> {
    if (this.nextPending >= this.pending.length) return Promise.resolve();
    return new Promise((resolve) => this.wholeWaiters.push(resolve));
  }

  private showEmpty(title: string, detail: string): void {
    this.headers = [];
    this.rows = [];
    const shown = this.card.firstElementChild;
    if (
      this.card.childNodes.length === 1 &&
      shown?.className === 'empty-state' &&
      shown.children[0]?.textContent === title &&
      shown.children[1]?.textContent === detail
    ) {
      return;
    }
    this.card.replaceChildren(emptyState(title, detail));
  }

  private showGroups(groups: readonly Group[], now: Instant, noted: NotedView | null): void {
    const render = this.renders;
    const oldHeaders = new Reusable(this.headers, render);
    const oldRows = new Reusable(this.rows, render);
    const headers: GroupHeader[] = [];
    const rows: PackageRow[] = [];
    const wanted: Element[] = [];
    const previous = this.rows;
    let sameRows = true;
    // Where each row would be with every row one line tall: rows [guessFirst,
    // guessEnd) meet the noted window.
    let y = 0;
    let guessFirst = -1;
    let guessEnd = 0;
    for (const group of groups) {
      const header =
        oldHeaders.take(group.source, headers.length) ?? new GroupHeader(group.source, render);
      header.update(group);
      headers.push(header);
      wanted.push(header.element);
      y += headerHeightGuess;
      for (const reading of group.readings) {
        const key = `${reading.package}#${reading.metric}`;
        const row = oldRows.take(key, rows.length) ?? new PackageRow(key, render);
        row.pending = reading;
        sameRows &&= row === previous[rows.length];
        if (noted !== null && y + rowHeightGuess >= noted.top && y <= noted.bottom) {
          if (guessFirst < 0) guessFirst = rows.length;
          guessEnd = rows.length + 1;
        }
        y += rowHeightGuess;
        rows.push(row);
        wanted.push(row.element);
      }
    }
    this.headers = headers;
    this.rows = rows;
    this.arrange(wanted);
    const [first, end] = rowsToWriteNow(rows, noted, sameRows && rows.length === previous.length, [
      guessFirst,
      guessEnd,
    ]);
    for (let i = first; i < end; i++) this.write(rows[i]!, now);
    if (end - first === rows.length) return;
    this.pending = rows;
    this.nextPending = 0;
    this.pendingNow = now;
    this.scheduleSlice();
    document.addEventListener('scroll', this.onScroll, { capture: true, passive: true });
    window.addEventListener('resize', this.onScroll, { passive: true });
  }

  private write(row: PackageRow, now: Instant): void {
    const reading = row.pending;
    if (reading === null) return;
    row.pending = null;
    row.update(reading, now);
  }

  /** After the next frame is painted: the rows in view, then the next slice in order. */
  private scheduleSlice(): void {
    if (this.sliceScheduled) return;
    this.sliceScheduled = true;
    requestAnimationFrame(() => {
      setTimeout(() => {
        this.sliceScheduled = false;
        this.writeSlice();
      }, 0);
    });
  }

  private writeSlice(): void {
    if (this.nextPending >= this.pending.length) return;
    this.writeRowsInView();
    const rows = this.pending;
    let written = 0;
    while (this.nextPending < rows.length && written < rowsPerSlice) {
      const row = rows[this.nextPending++]!;
      if (row.pending !== null) {
        this.write(row, this.pendingNow);
        written++;
      }
    }
    if (this.nextPending < rows.length) this.scheduleSlice();
    else this.settle();
  }

  /** Writes the pending rows the user is looking at (after a scroll or a resize, say). */
  private writeRowsInView(): void {
    if (this.nextPending >= this.pending.length) return;
    const [first, end] = rowsNearView(this.pending);
    for (let i = first; i < end; i++) this.write(this.pending[i]!, this.pendingNow);
  }

  /** A newer render writes every row itself. */
  private dropPending(): void {
    for (let i = this.nextPending; i < this.pending.length; i++) this.pending[i]!.pending = null;
    this.pending = [];
    this.nextPending = 0;
  }

  private settle(): void {
    this.pending = [];
    this.nextPending = 0;
    document.removeEventListener('scroll', this.onScroll, { capture: true });
    window.removeEventListener('resize', this.onScroll);
    const waiters = this.wholeWaiters;
    this.wholeWaiters = [];
    for (const resolve of waiters) resolve();
  }

  /** Makes the card's children exactly `wanted`, moving only what is out of place. */
  private arrange(wanted: readonly Element[]): void {
    let cursor = this.card.firstChild;
    for (const el of wanted) {
      if (el === cursor) {
        cursor = cursor.nextSibling;
      } else {
        this.card.insertBefore(el, cursor);
      }
    }
    while (cursor !== null) {
      const next = cursor.nextSibling;
      cursor.remove();
      cursor = next;
    }
  }
}
