// The page's only way to the native side: the bridge the window shell injects
// as window.__DORV_IPC__. Every call goes through invoke() or listen() here,
// typed by the table of commands below.
import type {
  ChartDocument,
  ColorScheme,
  Contrast,
  Instance,
  Store,
  Theme,
  TrayLine,
} from './types';
import type { UpdateMetadata } from './update-notice';

/** Arguments and answer of every command and shell operation the page may call. */
export interface Commands {
  list_instances: { args: undefined; answer: Store };
  save_instance: { args: { instance: Instance; token: string | null }; answer: Store };
  delete_instance: { args: { id: string }; answer: Store };
  select_instance: { args: { id: string }; answer: Store };
  demo_chart: { args: undefined; answer: ChartDocument };
  fetch_chart: { args: { url: string; instanceId: string }; answer: ChartDocument };
  sign_in_hosted: { args: { baseUrl: string }; answer: Store };
  update_tray: { args: { title: string; lines: TrayLine[] }; answer: null };
  'window.set_theme': { args: { theme: Theme }; answer: null };
  'window.start_dragging': { args: undefined; answer: null };
  'window.toggle_maximize': { args: undefined; answer: null };
  'system.color_scheme': { args: undefined; answer: ColorScheme };
  'system.contrast': { args: undefined; answer: Contrast };
  'window.set_zoom': { args: { level: number }; answer: null };
  'updater.check': { args: undefined; answer: UpdateMetadata | null };
  'updater.download_and_install': { args: { rid: number; onEvent: string }; answer: null };
  'process.restart': { args: undefined; answer: null };
  'autostart.get': { args: undefined; answer: boolean };
  'autostart.set': { args: { enabled: boolean }; answer: boolean };
}

/** Native events the page listens to, with their payloads. */
export interface Events {
  'tray://refresh': null;
  'system://color-scheme': ColorScheme;
  'system://contrast': Contrast;
}

export type Unlisten = () => void;

interface NativeBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __DORV_IPC__?: NativeBridge;
  }
}

const bridgeMissing = 'the native bridge is not available';

function bridge(): NativeBridge {
  const found = window.__DORV_IPC__;
  if (!found) throw bridgeMissing;
  return found;
}

/** The failure as the one sentence the page shows: the bridge rejects with text already. */
export function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

type ArgsParameter<K extends keyof Commands> = Commands[K]['args'] extends undefined
  ? []
  : [args: Commands[K]['args']];

/** Calls a command; the promise rejects with the failure text as a plain string. */
export async function invoke<K extends keyof Commands>(
  name: K,
  ...args: ArgsParameter<K>
): Promise<Commands[K]['answer']> {
  try {
    const given = args[0] as Record<string, unknown> | undefined;
    return (await bridge().invoke(name, given)) as Commands[K]['answer'];
  } catch (reason) {
    throw failureText(reason);
  }
}

/** Subscribes to a native event; the promise rejects with the failure text. */
export async function listen<E extends keyof Events>(
  event: E,
  handler: (payload: Events[E]) => void,
): Promise<Unlisten> {
  try {
    return await bridge().listen(event, (payload) => handler(payload as Events[E]));
  } catch (reason) {
    throw failureText(reason);
  }
}
