// The application updater for pages: window.__KORVELLA__.updater. Each call
// is a command of the updater group; the permission table decides whether
// the page may use it.
(() => {
  'use strict';
  const bridge = window.__KORVELLA__;
  if (!bridge || typeof bridge.invoke !== 'function' || bridge.updater) return;

  const updater = Object.freeze({
    // Resolves with the offered update ({version, currentVersion, notes,
    // date}) or null when there is none.
    check: () => bridge.invoke('updater|check'),
  });
  Object.defineProperty(bridge, 'updater', { value: updater, enumerable: true });
})();
