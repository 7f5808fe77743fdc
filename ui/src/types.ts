// Records exchanged with the native side. Member names are the wire names.

export type InstanceKind = 'selfHosted' | 'hosted' | 'demo';

export interface Instance {
  id: string;
  name: string;
  url: string;
  kind: InstanceKind;
  hasToken: boolean;
}

export interface Store {
  instances: Instance[];
  selectedId: string | null;
}

export interface TrayLine {
  package: string;
  value: string;
  trail: string;
}

/** A chart document as the native side answers it: plain JSON, checked by the chart view. */
export type ChartDocument = { readonly [member: string]: unknown };

export type Theme = 'dark' | 'light';

/** The desktop's colour scheme as the native side reads it; no preference is dark. */
export type ColorScheme = Theme;
/** Whether the desktop asks for more contrast. */
export type Contrast = 'more' | 'normal';
