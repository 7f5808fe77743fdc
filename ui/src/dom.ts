// Lookups of the elements of index.html. A missing element is a build fault,
// so it fails loudly instead of leaving a control silently unwired.

export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`the page has no element #${id}`);
  return found as T;
}

export function one<T extends Element = HTMLElement>(selector: string): T {
  const found = document.querySelector(selector);
  if (!found) throw new Error(`the page has no element ${selector}`);
  return found as T;
}
