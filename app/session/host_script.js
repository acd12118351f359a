// Injected by the window host at document start, into the top frame of the
// app's own origin only. It is the one piece of script the host owns: the
// page's bridge module talks to the host through `window.__quillmoorHost`,
// and the title bar's drag region and outside links are handled here so
// they work whatever the page does. Injected scripts are not subject to the
// page's content-security policy.
(() => {
  'use strict';
  // WebKitGTK's message handler, or WebView2's channel on Windows: both
  // take the same text through postMessage.
  const channel =
    (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmoor) ||
    (window.chrome && window.chrome.webview) ||
    null;

  // Each message goes out as "<id>\n<JSON>"; the host answers by calling
  // `answer(id, {"ok": value} | {"err": "text"})` on the same road as it
  // delivers events, so the page sees answers and events in the order the
  // host sent them (a command's answer before the events it set off). A
  // failure rejects with the bare text.
  const pending = new Map();
  let nextId = 1;
  const post = (message) => {
    if (!channel) return Promise.reject('bridge: not running inside the Quillmoor window');
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(`${id}\n${JSON.stringify(message)}`);
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  };
  const answer = (id, result) => {
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    if (Object.prototype.hasOwnProperty.call(result, 'err')) waiter.reject(result.err);
    else waiter.resolve(result.ok);
  };

  const listeners = new Map();
  const listen = (event, handler) => {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    const entry = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };
  // Called by the host for every application-wide event.
  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        // One failing listener must not starve the others; report it the way
        // an uncaught error would be.
        setTimeout(() => {
          throw error;
        });
      }
    }
  };

  Object.defineProperty(window, '__quillmoorHost', {
    value: Object.freeze({ post, listen, deliver, answer }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  const ignore = () => {};

  // Drag region: a primary press on an element carrying data-drag-region
  // itself (not on anything inside it) is the host's. A double press toggles
  // maximise; a single press moves the window once the pointer moves with
  // the button held, so a plain click on the bar does not start a drag.
  let moveArmed = false;
  document.addEventListener(
    'mousedown',
    (event) => {
      const target = event.target;
      if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute('data-drag-region')) return;
      if (event.detail !== 1 && event.detail !== 2) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.detail === 2) {
        moveArmed = false;
        post({ kind: 'window', operation: 'toggle_maximize' }).catch(ignore);
      } else {
        moveArmed = true;
      }
    },
    true,
  );
  document.addEventListener(
    'mousemove',
    (event) => {
      if (!moveArmed) return;
      moveArmed = false;
      if (event.buttons & 1) post({ kind: 'window', operation: 'start_move_drag' }).catch(ignore);
    },
    true,
  );
  document.addEventListener(
    'mouseup',
    () => {
      moveArmed = false;
    },
    true,
  );

  // Links meant for a new window (or clicked with Ctrl or Shift) go to the
  // system's handler when their scheme is one the host may open; the host
  // checks the URL again.
  const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  document.addEventListener(
    'click',
    (event) => {
      if (event.button !== 0 || event.defaultPrevented || !(event.target instanceof Element)) return;
      const link = event.target.closest('a[href]');
      if (!link) return;
      if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
      let url;
      try {
        url = new URL(link.href, document.baseURI);
      } catch {
        return;
      }
      event.preventDefault();
      if (OPENABLE.has(url.protocol)) post({ kind: 'opener', url: url.href }).catch(ignore);
    },
    true,
  );
})();
