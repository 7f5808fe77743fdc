// Build settings compiled into the page (see vite.config.ts).
interface BuildSettings {
  readonly productName: string;
  readonly version: string;
  readonly website: string;
}

declare const __DORV_SETTINGS__: BuildSettings;

export const settings: BuildSettings = __DORV_SETTINGS__;
