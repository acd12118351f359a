// What the page does to one item of the result: show it in the file
// manager, move it to the Trash, or restart elevated to try again.

import type { WirePath } from '../contract/text-kinds';
import type { CommandArgs, DriveInfo, Measure, ViewNode } from '../contract/protocol';
import { invoke } from '../host/bridge';
import { visibleNames } from '../model/display';
import { viewArgs } from '../model/measure';

export async function reveal(path: WirePath): Promise<void> {
  await invoke('reveal', { path });
}

/**
 * What a move to the Trash answers, so that nothing needs asking again: the
 * item's bytes in both measures as the scan counted them (a measure the
 * core could not tell is left out), the drives with their space after the
 * move, and the view asked for along with it, read after the move (null when
 * it could not be read).
 */
export interface RecycleAnswer {
  freed: Partial<Record<Measure, number>>;
  drives: DriveInfo[];
  view: ViewNode | null;
}

/**
 * Moves the item at `path` to the Trash and reads the view of `shown` in
 * `measure` afterwards, in one call.
 */
export async function recycle(path: WirePath, shown: WirePath, measure: Measure): Promise<RecycleAnswer> {
  const args: CommandArgs<'recycle'> & { view: CommandArgs<'get_view'> } = { path, view: viewArgs(shown, measure) };
  // The contract still spells this answer as null; the core sends the record.
  const answer = (await invoke('recycle', args)) as unknown as RecycleAnswer;
  return { ...answer, view: answer.view ? visibleNames(answer.view) : null };
}

/** Restarts the program elevated on `path`; this copy ends once the answer is out. */
export async function relaunchAsAdmin(path: WirePath): Promise<void> {
  await invoke('relaunch_as_admin', { path });
}
