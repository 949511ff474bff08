// Native message dialogs for pages: window.__KORVELLA__.dialog. Each call is
// a command of the dialog group; the permission table decides whether the
// page may open one.
(() => {
  'use strict';
  const bridge = window.__KORVELLA__;
  if (!bridge || typeof bridge.invoke !== 'function' || bridge.dialog) return;

  const options = (value) => (typeof value === 'string' ? { title: value } : value || {});

  function show(text, extra, defaults) {
    const o = { ...defaults, ...options(extra) };
    const args = { message: String(text) };
    for (const name of ['title', 'kind', 'okLabel', 'cancelLabel']) {
      if (typeof o[name] === 'string') args[name] = o[name];
    }
    return bridge.invoke('dialog|message', args);
  }

  const dialog = Object.freeze({
    // One button; resolves when it is closed.
    message: (text, extra) => show(text, extra, {}).then(() => undefined),
    // Two buttons; resolves true for the first.
    ask: (text, extra) => show(text, extra, { okLabel: 'Ja', cancelLabel: 'Nein' }),
    confirm: (text, extra) => show(text, extra, { okLabel: 'OK', cancelLabel: 'Abbrechen' }),
  });
  Object.defineProperty(bridge, 'dialog', { value: dialog, enumerable: true });
})();
