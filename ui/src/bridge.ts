// The page's only contact with the host window: commands, events, the
// window itself and native dialogs. The host injects a small script at
// document start that defines `window.__quillmoorHost`; everything here is
// built on its two primitives, `post` (one message, one answer) and `listen`
// (application-wide events). Failures always reject with a plain text: the
// command's error code ("NOT_SCANNED", "HRESULT:0x80004005", ...) or the
// host's own wording, never an Error object, so `mapError` can read it.

import type { WirePath } from './display';
import type { CommandArgs, CommandName, CommandResult } from './protocol';

type UnlistenFn = () => void;

export type ResizeDirection =
  | 'North'
  | 'South'
  | 'West'
  | 'East'
  | 'NorthWest'
  | 'NorthEast'
  | 'SouthWest'
  | 'SouthEast';

interface WindowSize {
  width: number;
  height: number;
}

interface OpenDialogOptions {
  directory: true;
  multiple?: false;
  title?: string;
}

interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  // The confirming label first; the answer is the label of the pressed
  // button (the cancelling one when the dialog is closed without a choice).
  buttons?: { ok: string; cancel: string };
}

interface HostChannel {
  post(message: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): UnlistenFn;
}

declare global {
  interface Window {
    __quillmoorHost?: HostChannel;
  }
}

// The event the host sends after every change of the window's size or
// maximised state.
const RESIZED_EVENT = 'window:resized';

const NO_HOST = 'bridge: not running inside the Quillmoor window';

function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function host(): HostChannel | undefined {
  return typeof window === 'undefined' ? undefined : window.__quillmoorHost;
}

function post<T>(message: Record<string, unknown>): Promise<T> {
  const channel = host();
  if (!channel) return Promise.reject(NO_HOST);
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
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const channel = host();
  if (!channel) return Promise.reject(NO_HOST);
  return Promise.resolve(channel.listen(event, (payload) => handler(payload as T)));
}

function windowOperation<T = null>(operation: string, extra: Record<string, unknown> = {}): Promise<T> {
  return post<T>({ kind: 'window', operation, ...extra });
}

export const appWindow = {
  minimize: (): Promise<null> => windowOperation('minimize'),
  toggleMaximize: (): Promise<null> => windowOperation('toggle_maximize'),
  close: (): Promise<null> => windowOperation('close'),
  isMaximized: (): Promise<boolean> => windowOperation<boolean>('is_maximized'),
  onResized: (handler: (size: WindowSize) => void): Promise<UnlistenFn> => listen<WindowSize>(RESIZED_EVENT, handler),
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
  // The folder picker; resolves with the chosen folder (in wire form, like
  // every path the host hands over), or null when the picker is dismissed.
  open: (options: OpenDialogOptions): Promise<WirePath | null> =>
    post<WirePath | null>({
      kind: 'dialog',
      type: 'open',
      title: options.title ?? '',
      directory: true,
      multiple: false,
    }),
  // A message box with two custom buttons; resolves with the pressed label.
  message: (message: string, options: MessageDialogOptions = {}): Promise<string> =>
    post<string>({
      kind: 'dialog',
      type: 'message',
      message,
      title: options.title ?? '',
      level: options.kind ?? 'info',
      buttons: options.buttons ? [options.buttons.ok, options.buttons.cancel] : ['OK'],
    }),
};
