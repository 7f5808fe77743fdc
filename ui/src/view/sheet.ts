// The instances sheet: pick, remove, sign in, add by hand; and "Sign out"
// in the identity menu. Every change goes through a store command, and each
// answer replaces the page's store copy whole; the copy is never edited here.
// A chain of commands stops at its first failure, leaving the copy at the
// last answer received and the list and the chart as they were.

import { failureText, invoke } from '../ipc';
import type { Instance, Store } from '../types';
import type { ChartView } from './chart-view';
import { demoInstance, instanceList, selectedInstance } from './instances';
import { DialogFocus } from './dialog-focus';

export interface SheetElements {
  backdrop: HTMLElement;
  dialog: HTMLElement;
  list: HTMLElement;
  close: HTMLElement;
  identityMenu: HTMLDetailsElement;
  identity: HTMLElement;
  menuInstances: HTMLElement;
  menuSignOut: HTMLElement;
  signIn: HTMLElement;
  host: HTMLInputElement;
  signInGo: HTMLElement;
  signInNote: HTMLElement;
  form: HTMLFormElement;
  name: HTMLInputElement;
  url: HTMLInputElement;
  token: HTMLInputElement;
  formNote: HTMLElement;
  /** What lies behind the sheet, kept from the keyboard while it is open. */
  outside: HTMLElement[];
}

const waitingText = 'Waiting for your browser\u2026';

/** Writes a failure the user is not shown (or shown elsewhere) to the console. */
function warn(prefix: string, reason: unknown): void {
  console.warn(prefix, failureText(reason));
}

/** A new random UUID in its canonical lower-case form. */
function newId(): string {
  return crypto.randomUUID();
}

export class InstancesSheet {
  private readonly focus: DialogFocus;
  // The hand form's own note, put back after a failure has been shown there.
  private readonly formNoteContent: Node[];
  private signingIn = false;

  constructor(
    private readonly el: SheetElements,
    private readonly view: ChartView,
  ) {
    this.formNoteContent = [...el.formNote.childNodes].map((n) => n.cloneNode(true));
    this.focus = new DialogFocus(el.dialog, el.outside, () => this.close());
  }

  /** Wires every control once, at start-up. */
  wire(): void {
    const el = this.el;
    el.menuInstances.addEventListener('click', () => this.open());
    el.menuSignOut.addEventListener('click', () => void this.signOut());
    el.close.addEventListener('click', () => this.close());
    el.backdrop.addEventListener('click', (event) => {
      if (event.target === el.backdrop) this.close();
    });
    // The address is the native side's to judge: the browser's own check of
    // a url field would block a submission silently (a tailnet name without
    // a scheme, say) where the user expects the store's answer.
    el.form.noValidate = true;
    el.form.addEventListener('submit', (event) => {
      event.preventDefault();
      void this.addByHand();
    });
    el.signInGo.addEventListener('click', () => void this.signIn());
  }

  private get store(): Store {
    return this.view.store;
  }

  private set store(answer: Store) {
    this.view.store = answer;
  }

  get isOpen(): boolean {
    return !this.el.backdrop.hidden;
  }

  open(): void {
    this.el.identityMenu.open = false;
    this.restoreFormNote();
    this.rebuild();
    this.el.backdrop.hidden = false;
    this.focus.trap(this.selectedRow() ?? this.el.close);
  }

  close(): void {
    if (!this.isOpen) return;
    this.el.backdrop.hidden = true;
    this.focus.release(this.el.identity);
  }

  /** Empties the list and draws one row per instance, Demo first. */
  rebuild(): void {
    // A rebuild replaces the rows; the keyboard stays on the same instance.
    const focused = document.activeElement;
    const focusedRow =
      focused instanceof HTMLElement ? focused.closest<HTMLElement>('.instance-row') : null;
    const rows = [...this.el.list.children];
    const keep =
      focusedRow && this.el.list.contains(focusedRow)
        ? { id: focusedRow.dataset.id, index: rows.indexOf(focusedRow) }
        : null;

    const selected = selectedInstance(this.store);
    this.el.list.replaceChildren(
      ...instanceList(this.store).map((i) => this.row(i, i.id === selected.id)),
    );

    if (keep) {
      const now = [...this.el.list.children] as HTMLElement[];
      const same =
        now.find((r) => r.dataset.id === keep.id) ?? now[Math.min(keep.index, now.length - 1)];
      (same ?? this.el.close).focus();
    }
  }

  private selectedRow(): HTMLElement | null {
    return this.el.list.querySelector<HTMLElement>('.instance-row[aria-current="true"]');
  }

  private row(instance: Instance, selected: boolean): HTMLLIElement {
    const li = document.createElement('li');
    li.className = 'instance-row';
    li.dataset.id = instance.id;
    // The row is a control: reachable with Tab, chosen with Return or Space.
    li.tabIndex = 0;
    if (selected) li.setAttribute('aria-current', 'true');

    const text = document.createElement('div');
    text.className = 'instance-row__text';
    const name = document.createElement('b');
    name.textContent = instance.name;
    name.title = instance.name;
    // A div: an "s" would be read out as a deletion.
    const subtitle = document.createElement('div');
    subtitle.textContent = instance.kind === 'demo' ? 'bundled sample chart' : instance.url;
    text.append(name, subtitle);
    li.append(text);

    if (selected) {
      const tick = document.createElement('span');
      tick.className = 'tick';
      tick.textContent = '\u2713';
      tick.setAttribute('aria-hidden', 'true');
      li.append(tick);
    }
    if (instance.id !== demoInstance.id) {
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'text-btn danger';
      remove.textContent = 'Remove';
      remove.setAttribute('aria-label', `Remove ${instance.name}`);
      remove.addEventListener('click', (event) => {
        event.stopPropagation();
        void this.remove(instance.id);
      });
      li.append(remove);
    }

    li.addEventListener('click', () => void this.pick(instance.id));
    li.addEventListener('keydown', (event) => {
      // Keys on the row's own button are that button's.
      if (event.target !== li || (event.key !== 'Enter' && event.key !== ' ')) return;
      event.preventDefault();
      void this.pick(instance.id);
    });
    return li;
  }

  private async pick(id: string): Promise<void> {
    try {
      this.store = await invoke('select_instance', { id });
    } catch (reason) {
      warn('could not select the instance:', reason);
      return;
    }
    this.rebuild();
    await this.view.refresh();
  }

  private async remove(id: string): Promise<void> {
    try {
      this.store = await invoke('delete_instance', { id });
    } catch (reason) {
      warn('could not remove the instance:', reason);
      return;
    }
    this.rebuild();
    await this.view.refresh();
  }

  async signIn(): Promise<void> {
    const el = this.el;
    const baseUrl = el.host.value.trim();
    // Return on the focused button must not start a second attempt while
    // the first waits; the pointer is already kept off the block.
    if (!baseUrl || this.signingIn) return;
    this.signingIn = true;
    el.signIn.classList.add('is-waiting');
    el.signIn.setAttribute('aria-busy', 'true');
    el.signInNote.classList.remove('is-error');
    el.signInNote.textContent = waitingText;
    el.signInNote.hidden = false;
    try {
      this.store = await invoke('sign_in_hosted', { baseUrl });
      const added = this.store.instances.at(-1);
      if (added) this.store = await invoke('select_instance', { id: added.id });
      el.signInNote.hidden = true;
      this.rebuild();
      await this.view.refresh();
    } catch (reason) {
      warn('sign-in failed:', reason);
      el.signInNote.classList.add('is-error');
      el.signInNote.textContent = failureText(reason);
      el.signInNote.hidden = false;
    } finally {
      this.signingIn = false;
      el.signIn.classList.remove('is-waiting');
      el.signIn.removeAttribute('aria-busy');
    }
  }

  async addByHand(): Promise<void> {
    const el = this.el;
    const name = el.name.value.trim();
    const url = el.url.value.trim();
    const token = el.token.value;
    if (!name || !url) return;
    const instance: Instance = { id: newId(), name, url, kind: 'selfHosted', hasToken: false };
    try {
      this.store = await invoke('save_instance', { instance, token: token === '' ? null : token });
      this.restoreFormNote();
      this.store = await invoke('select_instance', { id: instance.id });
    } catch (reason) {
      // What was typed stays; the reason is shown where it was typed, since
      // a keychain that is missing or locked is common and a silent click
      // would lose what the user meant to store.
      warn('could not save the instance:', reason);
      this.showFormFailure(failureText(reason));
      return;
    }
    el.name.value = '';
    el.url.value = '';
    el.token.value = '';
    this.rebuild();
    await this.view.refresh();
  }

  async signOut(): Promise<void> {
    this.el.identityMenu.open = false;
    const instance = selectedInstance(this.store);
    if (instance.kind !== 'hosted' || !instance.hasToken) return;
    try {
      this.store = await invoke('delete_instance', { id: instance.id });
      this.store = await invoke('select_instance', { id: demoInstance.id });
    } catch (reason) {
      warn('could not sign out:', reason);
      return;
    }
    this.rebuild();
    await this.view.refresh();
  }

  private showFormFailure(text: string): void {
    this.el.formNote.classList.add('is-error');
    this.el.formNote.setAttribute('role', 'alert');
    this.el.formNote.textContent = text;
  }

  private restoreFormNote(): void {
    const note = this.el.formNote;
    if (!note.classList.contains('is-error')) return;
    note.classList.remove('is-error');
    note.removeAttribute('role');
    note.replaceChildren(...this.formNoteContent.map((n) => n.cloneNode(true)));
  }
}
