// Views the chart's tests share.

import type { ViewNode } from '../../src/contract/protocol';
import { file, folder } from '../fixtures/views';

/** Three rings: depth 1 full, depth 2 at 80 %, depth 3 at 40 %. */
export function rootView(): ViewNode {
  return folder('C:\\r', [
    folder('C:\\r\\a', [folder('C:\\r\\a\\x', [file('C:\\r\\a\\x\\f', 200)]), file('C:\\r\\a\\y', 100)]),
    folder('C:\\r\\b', [file('C:\\r\\b\\g', 100)]),
    file('C:\\r\\c', 100),
  ]);
}

/** The view after clicking "a": x and y move in, x gains a new child n. */
export function drilledView(): ViewNode {
  return folder('C:\\r\\a', [
    folder('C:\\r\\a\\x', [file('C:\\r\\a\\x\\f', 150), file('C:\\r\\a\\x\\n', 50)]),
    file('C:\\r\\a\\y', 100),
  ]);
}

/** One folder per level down to depth six. */
export function chainView(): ViewNode {
  let node: ViewNode = file('/c/1/2/3/4/5/6', 10);
  for (const p of ['/c/1/2/3/4/5', '/c/1/2/3/4', '/c/1/2/3', '/c/1/2', '/c/1']) node = folder(p, [node]);
  return folder('/c', [node]);
}
