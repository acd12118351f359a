// Small helpers over the page's markup that every part of the page uses:
// finding an element the markup is known to have, and the toast.

const TOAST_MS = 2600;

let toastTimer: ReturnType<typeof setTimeout> | null = null;

/** The element with an id the markup is known to have. */
export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const el = document.getElementById(id);
  if (!el) throw new Error(`the page has no #${id}`);
  return el as T;
}

/** Shows a message for 2600 ms; a newer one replaces it and gets its own 2600 ms. */
export function showToast(text: string): void {
  const toast = byId('toast');
  toast.textContent = text;
  // Re-inserting the node restarts its entrance animation for a replacing message.
  toast.hidden = true;
  void toast.offsetWidth;
  toast.hidden = false;
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    toast.hidden = true;
  }, TOAST_MS);
}

/** For promises whose failure leaves nothing to do. */
export const ignore = (): void => {};
