// The page's list of instances: the built-in Demo first, then the store's own.

import type { Instance, Store } from '../types';

/** The Demo instance exists only in the page; it reads the sample chart. */
export const demoInstance: Readonly<Instance> = Object.freeze({
  id: 'demo',
  name: 'Demo',
  url: '',
  kind: 'demo',
  hasToken: false,
});

export function instanceList(store: Store): Instance[] {
  return [demoInstance, ...store.instances.filter((i) => i.kind !== 'demo')];
}

/** The instance the store selects, or Demo when it selects none that exists. */
export function selectedInstance(store: Store): Instance {
  return instanceList(store).find((i) => i.id === store.selectedId) ?? demoInstance;
}
