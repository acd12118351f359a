// The folder picker and the confirmation when the page runs in an ordinary
// browser, where the host has no native dialogs: modal dialogs drawn by the
// page itself, with the same texts and buttons as the native ones. Every
// text goes in as text, never as markup. Escape and closing the dialog
// answer like the cancelling button, and the key never reaches the page
// underneath (where Escape climbs a level).

import { displayPath, type WirePath } from '../model/display';
import type { DriveInfo } from '../contract/protocol';

export interface FolderFieldTexts {
  title: string;
  label: string;
  ok: string;
  cancel: string;
}

function modal(className: string, title: string): { box: HTMLDialogElement; body: HTMLDivElement } {
  const box = document.createElement('dialog');
  box.className = `in-page-dialog ${className}`;
  const heading = document.createElement('h2');
  heading.className = 'dlg-title';
  heading.id = `${className}-title`;
  heading.textContent = title;
  box.setAttribute('aria-labelledby', heading.id);
  const body = document.createElement('div');
  body.className = 'dlg-body';
  box.append(heading, body);
  box.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' || ev.key === 'Delete' || ev.key === 'Enter') ev.stopPropagation();
  });
  return { box, body };
}

function button(label: string, className: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.textContent = label;
  return b;
}

/**
 * Asks for a message box's answer: resolves with the label of the pressed
 * button, or the last (cancelling) one when the dialog is dismissed.
 */
export function confirmInPage(message: string, title: string, level: string, labels: string[]): Promise<string> {
  const { box, body } = modal('confirm-dialog', title);
  box.classList.add(`is-${level}`);
  const text = document.createElement('p');
  text.className = 'dlg-message';
  text.textContent = message;
  const actions = document.createElement('div');
  actions.className = 'dlg-actions';
  body.append(text, actions);
  const cancel = labels[labels.length - 1] ?? '';
  return new Promise((resolve) => {
    let answered = false;
    const finish = (label: string): void => {
      if (answered) return;
      answered = true;
      box.close();
      box.remove();
      resolve(label);
    };
    labels.forEach((label, k) => {
      const b = button(label, k === 0 && labels.length > 1 ? 'ghost-btn dlg-ok' : 'ghost-btn dlg-cancel');
      b.addEventListener('click', () => finish(label));
      actions.append(b);
    });
    box.addEventListener('close', () => finish(cancel));
    document.body.append(box);
    box.showModal();
    // The safe answer has the focus, as in the native dialog.
    actions.querySelector<HTMLButtonElement>('.dlg-cancel')?.focus();
  });
}

/**
 * The folder picker as a path field: the drives as quick choices that fill
 * the field, and any typed path. Resolves with the path in wire form, or
 * null when dismissed. A typed path is text, which is already its own wire
 * form; a drive's path is taken from the drive list as the host sent it.
 */
export function askFolderInPage(
  texts: FolderFieldTexts,
  drives: Promise<DriveInfo[]>,
  separator: string,
): Promise<WirePath | null> {
  const { box, body } = modal('folder-dialog', texts.title);
  const label = document.createElement('label');
  label.className = 'dlg-label';
  label.textContent = texts.label;
  const field = document.createElement('input');
  field.type = 'text';
  field.id = 'folder-field';
  field.className = 'dlg-field';
  field.spellcheck = false;
  field.autocomplete = 'off';
  label.htmlFor = field.id;
  const list = document.createElement('div');
  list.className = 'dlg-drives';
  const actions = document.createElement('div');
  actions.className = 'dlg-actions';
  const ok = button(texts.ok, 'ghost-btn dlg-ok');
  const cancel = button(texts.cancel, 'ghost-btn dlg-cancel');
  actions.append(ok, cancel);
  body.append(label, field, list, actions);

  // What a drive's button put into the field, mapped back to its wire path.
  const shown = new Map<string, WirePath>();
  const sync = (): void => {
    ok.disabled = field.value.trim() === '';
  };
  sync();
  field.addEventListener('input', sync);
  void drives.then(
    (all) => {
      for (const drive of all) {
        const text = displayPath(drive.path, separator);
        shown.set(text, drive.path);
        const b = button(text, 'ghost-btn dlg-drive');
        b.addEventListener('click', () => {
          field.value = text;
          sync();
          field.focus();
        });
        list.append(b);
      }
    },
    () => undefined,
  );

  return new Promise((resolve) => {
    let answered = false;
    const finish = (value: WirePath | null): void => {
      if (answered) return;
      answered = true;
      box.close();
      box.remove();
      resolve(value);
    };
    const submit = (): void => {
      // Taken as typed: a name may really end in a space.
      const typed = field.value;
      if (typed.trim() === '') return;
      finish(shown.get(typed) ?? (typed as WirePath));
    };
    ok.addEventListener('click', submit);
    cancel.addEventListener('click', () => finish(null));
    field.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        submit();
      }
    });
    box.addEventListener('close', () => finish(null));
    document.body.append(box);
    box.showModal();
    field.focus();
  });
}
