// Keeps the keyboard inside a modal dialog while it is open: what lies
// behind it is inert, Tab and Shift+Tab wrap around inside it, Escape
// closes it, and closing hands the focus back to where the dialog came from.

const candidates = 'button, input, select, textarea, summary, a[href], [tabindex]';

function isTabbable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || (el as HTMLButtonElement).disabled) return false;
  if (el.getClientRects().length === 0) return false;
  // Of a group of radios only the checked one (or the first, when none is)
  // takes a Tab stop; the arrow keys move inside the group.
  if (el instanceof HTMLInputElement && el.type === 'radio' && el.name) {
    const group = [
      ...(el.form ?? document).querySelectorAll<HTMLInputElement>('input[type="radio"]'),
    ].filter((r) => r.name === el.name);
    const checked = group.find((r) => r.checked);
    return checked ? checked === el : group[0] === el;
  }
  return true;
}

/** The dialog's Tab stops in document order. */
export function tabStops(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(candidates)].filter(isTabbable);
}

export class DialogFocus {
  private active = false;

  constructor(
    private readonly dialog: HTMLElement,
    private readonly outside: HTMLElement[],
    private readonly onEscape: () => void,
  ) {}

  private readonly onKey = (event: KeyboardEvent): void => {
    if (event.key === 'Escape') {
      event.preventDefault();
      this.onEscape();
      return;
    }
    // WebKitGTK names Shift+Tab (GDK's ISO_Left_Tab) by its key code only.
    const tab = event.key === 'Tab' || event.code === 'Tab';
    if (!tab || event.altKey || event.ctrlKey || event.metaKey) return;
    const stops = tabStops(this.dialog);
    if (stops.length === 0) return;
    const at = stops.indexOf(document.activeElement as HTMLElement);
    const first = stops[0]!;
    const last = stops[stops.length - 1]!;
    if (event.shiftKey && (at === 0 || at === -1)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === stops.length - 1 || at === -1)) {
      event.preventDefault();
      first.focus();
    }
  };

  /** Opens the trap and puts the focus on `start`. */
  trap(start: HTMLElement): void {
    if (!this.active) {
      this.active = true;
      for (const el of this.outside) el.inert = true;
      document.addEventListener('keydown', this.onKey, true);
    }
    start.focus();
  }

  /** Closes the trap and gives the focus to `returnTo`. */
  release(returnTo: HTMLElement): void {
    if (!this.active) return;
    this.active = false;
    for (const el of this.outside) el.inert = false;
    document.removeEventListener('keydown', this.onKey, true);
    returnTo.focus();
  }
}
