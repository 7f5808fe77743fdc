// The identity menu's keyboard and pointer behaviour. The menu is a
// disclosure (details and summary): its summary is announced as a button
// that says whether the menu is open, and its items as a menu. Return or
// Space on the summary opens it and Tab goes on into it; the Down arrow
// opens it with the focus on the first item. Inside, the arrow keys, Home
// and End move between the items. Escape closes it and gives the focus back
// to the summary; a click anywhere outside, or tabbing out, closes it.

function items(menu: HTMLDetailsElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]')].filter((i) => !i.hidden);
}

export function wireIdentityMenu(menu: HTMLDetailsElement, summary: HTMLElement): void {
  // The summary's tooltip would cover the first item while the menu is open.
  const title = summary.getAttribute('title') ?? '';
  // Written at once by the changes made here, and on the toggle event for
  // the summary's own (a click, Return, Space).
  const reflect = (): void => {
    summary.setAttribute('aria-expanded', String(menu.open));
    if (menu.open) summary.removeAttribute('title');
    else summary.setAttribute('title', title);
  };

  const close = (giveFocusBack: boolean): void => {
    if (!menu.open) return;
    menu.open = false;
    reflect();
    if (giveFocusBack) summary.focus();
  };

  menu.addEventListener('toggle', reflect);

  summary.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown') return;
    event.preventDefault();
    menu.open = true;
    reflect();
    items(menu)[0]?.focus();
  });

  menu.addEventListener('keydown', (event) => {
    if (!menu.open) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
      return;
    }
    // The summary's own keys are its listener's.
    if (event.target === summary) return;
    const list = items(menu);
    const at = list.indexOf(document.activeElement as HTMLElement);
    let next: HTMLElement | undefined;
    if (event.key === 'ArrowDown') next = list[(at + 1) % list.length];
    else if (event.key === 'ArrowUp') next = list[(at - 1 + list.length) % list.length];
    else if (event.key === 'Home') next = list[0];
    else if (event.key === 'End') next = list[list.length - 1];
    else return;
    event.preventDefault();
    next?.focus();
  });

  // A press outside closes the menu; the focus goes where the press put it.
  document.addEventListener(
    'pointerdown',
    (event) => {
      if (menu.open && !menu.contains(event.target as Node)) close(false);
    },
    true,
  );
  // Tabbing out of the open menu closes it too.
  menu.addEventListener('focusout', (event) => {
    const to = event.relatedTarget as Node | null;
    if (menu.open && to !== null && !menu.contains(to)) close(false);
  });
}
