// What the page does to one item of the result: show it in the file
// manager, move it to the Trash, or restart elevated to try again.

import type { WirePath } from '../contract/text-kinds';
import type { Measure, Recycled, ViewNode } from '../contract/protocol';
import { invoke } from '../host/bridge';
import { visibleNames } from '../model/display';
import { viewArgs } from '../model/measure';

export async function reveal(path: WirePath): Promise<void> {
  await invoke('reveal', { path });
}

/** A move's answer, its view always present (null when it could not be read). */
export type RecycleAnswer = Omit<Recycled, 'view'> & { view: ViewNode | null };

/**
 * Moves the item at `path` to the Trash and reads the view of `shown` in
 * `measure` afterwards, in one call.
 */
export async function recycle(path: WirePath, shown: WirePath, measure: Measure): Promise<RecycleAnswer> {
  const answer = await invoke('recycle', { path, view: viewArgs(shown, measure) });
  return { ...answer, view: answer.view ? visibleNames(answer.view) : null };
}

/** Restarts the program elevated on `path`; this copy ends once the answer is out. */
export async function relaunchAsAdmin(path: WirePath): Promise<void> {
  await invoke('relaunch_as_admin', { path });
}
