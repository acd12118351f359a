// The page's only contact with the host window: commands, events, the
// window itself and native dialogs. A window host injects a small script at
// document start that defines `window.__quillmoorHost`; everything here is
// built on its two primitives, `post` (one message, one answer) and `listen`
// (application-wide events). Without that script, in an ordinary browser
// (quillmoor-serve), the same primitives travel over HTTP and a WebSocket,
// there is no window to operate, and the folder picker and the
// confirmation are drawn by the page itself. Failures always reject with a plain text: the
// command's error code ("NOT_SCANNED", "HRESULT:0x80004005", ...) or the
// host's own wording, never an Error object, so `mapError` can read it.

import type { WirePath } from '../model/display';
import { SERVER_REFUSED, servedCredential, servedCredentialAccepted } from '../dom/served-credential';
import { createHttpChannel, type HostChannel } from './http-channel';
import { askFolderInPage, confirmInPage } from './in-page-dialogs';
import type { CommandArgs, CommandName, CommandResult, DriveInfo, EventName, WindowSize } from '../contract/protocol';
import {
  EVENTS,
  type DialogType,
  type EnvelopeKind,
  type MessageLevel,
  type ResizeDirection,
  type WindowAction,
  type WindowQuery,
} from '../contract/wire-contract';

type UnlistenFn = () => void;

export type { ResizeDirection };

/** One entry of a file picker's type list; extensions without the dot, "*" for every file. */
export interface FileFilter {
  name: string;
  extensions: string[];
}

interface OpenDialogOptions {
  /** A folder, or one existing file. */
  directory: boolean;
  multiple?: false;
  title?: string;
  /** The file picker's type list, the first selected; files only. */
  filters?: FileFilter[];
  // In a browser the picker is a path field drawn by the page: its label,
  // its two buttons, the separator the drives' paths are shown with, and
  // where the drives it offers as quick choices come from (asked for when
  // the field opens).
  field?: { label: string; ok: string; cancel: string; separator: string; drives: () => Promise<DriveInfo[]> };
}

interface MessageDialogOptions {
  title?: string;
  kind?: MessageLevel;
  // The confirming label first; the answer is the label of the pressed
  // button (the cancelling one when the dialog is closed without a choice).
  buttons?: { ok: string; cancel: string };
}

declare global {
  interface Window {
    __quillmoorHost?: HostChannel;
  }
}

// The event the host sends after every change of the window's size or
// maximised state.
const RESIZED_EVENT = EVENTS.windowResized;

const NO_HOST = 'bridge: not running inside the Quillmoor window';

// In a browser with no window host, the only road is quillmoor-serve, and a
// tab without its key (opened at the plain address in a new profile, or with
// its storage cleared) is told what a refused one is told.
function noHost(): string {
  return typeof window === 'undefined' ? NO_HOST : SERVER_REFUSED;
}

function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// The road picked at the first use: the injected one when a window host
// put it there, HTTP when quillmoor-serve sent the page (the printed address
// handed it a key, now or in an earlier tab of this origin), none otherwise.
let browserChannel: HostChannel | null | undefined;

function servedChannel(): HostChannel | null {
  if (typeof WebSocket === 'undefined' || servedCredential() === null) return null;
  // The key is read at each use; a tab that lost it (storage cleared) sends
  // none and is refused like a stale one.
  return createHttpChannel(() => servedCredential()?.token ?? '', servedCredentialAccepted);
}

function host(): HostChannel | undefined {
  if (typeof window === 'undefined') return undefined;
  if (window.__quillmoorHost) return window.__quillmoorHost;
  if (browserChannel === undefined) browserChannel = servedChannel();
  return browserChannel ?? undefined;
}

/** Whether the page runs in an ordinary browser rather than in the app's window. */
export function inBrowser(): boolean {
  return host() !== undefined && browserChannel !== undefined && browserChannel !== null;
}

/**
 * Whether the host can restart the program with administrator rights. Only
 * the window does: the server behind a browser tab has no such command (and
 * a tab has no program of its own to restart).
 */
export function canRestartElevated(): boolean {
  return !inBrowser();
}

// Every message names its kind, and a dialog its type, from the contract.
type Envelope = { kind: EnvelopeKind; type?: DialogType } & Record<string, unknown>;

function post<T>(message: Envelope): Promise<T> {
  const channel = host();
  if (!channel) return Promise.reject(noHost());
  try {
    return channel.post(message).then(
      (value) => value as T,
      (reason: unknown) => Promise.reject(failureText(reason)),
    );
  } catch (reason) {
    return Promise.reject(failureText(reason));
  }
}

// Calls a command with its arguments; resolves with its result (null for
// none), rejects with its error text.
export function invoke<C extends CommandName>(
  command: C,
  ...args: Record<string, never> extends CommandArgs<C> ? [CommandArgs<C>?] : [CommandArgs<C>]
): Promise<CommandResult<C>> {
  return post<CommandResult<C>>({ kind: 'invoke', command, args: args[0] ?? {} });
}

// Subscribes to an application-wide event ("scan:progress", "scan:done",
// RESIZED_EVENT). Resolves with the function that ends the subscription.
export function listen<T = unknown>(event: EventName, handler: (payload: T) => void): Promise<UnlistenFn> {
  const channel = host();
  if (!channel) return Promise.reject(noHost());
  return Promise.resolve(channel.listen(event, (payload) => handler(payload as T)));
}

// In a browser there is no window of the app's own: its operations do nothing
// and it is never maximised.
function windowOperation<T = null>(
  operation: WindowQuery | WindowAction,
  extra: Record<string, unknown> = {},
  none = null as T,
): Promise<T> {
  if (inBrowser()) return Promise.resolve(none);
  return post<T>({ kind: 'window', operation, ...extra });
}

export const appWindow = {
  minimize: (): Promise<null> => windowOperation('minimize'),
  toggleMaximize: (): Promise<null> => windowOperation('toggle_maximize'),
  close: (): Promise<null> => windowOperation('close'),
  isMaximized: (): Promise<boolean> => windowOperation<boolean>('is_maximized', {}, false),
  onResized: (handler: (size: WindowSize) => void): Promise<UnlistenFn> =>
    inBrowser() ? Promise.resolve(() => {}) : listen<WindowSize>(RESIZED_EVENT, handler),
  // Both drags follow the pointer press under way: call them from a
  // primary-button press (or the first move with the button held).
  startDragging: (): Promise<null> => windowOperation('start_move_drag'),
  startResizeDragging: (direction: ResizeDirection): Promise<null> =>
    windowOperation('start_resize_drag', { direction }),
};

// Makes `element` the window's drag region: a press on the element itself
// (not on anything inside it) moves the window, a double press toggles
// maximise. The host's injected script does the work.
export function markDragRegion(element: Element): void {
  element.setAttribute('data-drag-region', '');
}

export const dialog = {
  // The folder or file picker; resolves with the chosen path (in wire form,
  // like every path the host hands over), or null when the picker is
  // dismissed. In a browser both are the page's path field.
  open: (options: OpenDialogOptions): Promise<WirePath | null> =>
    inBrowser()
      ? askFolderInPage(
          {
            title: options.title ?? '',
            label: options.field?.label ?? '',
            ok: options.field?.ok ?? 'OK',
            cancel: options.field?.cancel ?? 'Cancel',
          },
          options.field?.drives() ?? Promise.resolve([]),
          options.field?.separator ?? '/',
        )
      : post<WirePath | null>({
          kind: 'dialog',
          type: 'open',
          title: options.title ?? '',
          directory: options.directory,
          multiple: false,
          ...(options.directory ? {} : { filters: options.filters ?? [] }),
        }),
  // A message box with two custom buttons; resolves with the pressed label.
  message: (message: string, options: MessageDialogOptions = {}): Promise<string> => {
    const buttons = options.buttons ? [options.buttons.ok, options.buttons.cancel] : ['OK'];
    if (inBrowser()) return confirmInPage(message, options.title ?? '', options.kind ?? 'info', buttons);
    return post<string>({
      kind: 'dialog',
      type: 'message',
      message,
      title: options.title ?? '',
      level: options.kind ?? 'info',
      buttons,
    });
  },
};
