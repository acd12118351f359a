// Injected by the window host at document start, into the top frame of the
// app's own origin only. It is the one piece of script the host owns: the
// page's bridge module talks to the host through `window.__quillmoorHost`,
// and the title bar's drag region and outside links are handled here so
// they work whatever the page does. Injected scripts are not subject to the
// page's content-security policy.
(() => {
  'use strict';
  const channel =
    (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmoor) || null;

  // Messages travel as JSON text both ways; answers are {"ok": value} or
  // {"err": "text"}, and a failure rejects with the bare text.
  const post = (message) => {
    if (!channel) return Promise.reject('bridge: not running inside the Quillmoor window');
    return channel.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
      return answer.ok;
    });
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
    value: Object.freeze({ post, listen, deliver }),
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
