// Native message dialogs asked for from a background thread: shown over the
// window with the caller's labels; the caller gets true only for the ok button.
import assert from 'node:assert/strict';
import test from 'node:test';

import { launch, pressKeys, topLevelWindows, waitFor } from './harness.mjs';

const DIALOG = {
  title: 'Korvella 2.0.0 ist da',
  message: 'Installiert ist Version 1.0.1.\n\nVor dem Update sichert Korvella automatisch alle Daten.',
  ok: 'Jetzt aktualisieren',
  cancel: 'Später',
};

async function windowsTitled(title) {
  return (await topLevelWindows()).filter((window) => window.title === title);
}

for (const [key, answer] of [['Return', true], ['Escape', false]]) {
  test(`${key} on the dialog answers ${answer} to the waiting thread`, async () => {
    const session = await launch({ commands: { starten: [{ ok: null }], frage: [{ dialog: DIALOG }] } });
    try {
      await session.waitForText('Wird gestartet …');
      assert.deepEqual(await session.invoke('frage'), { ok: null }, 'the page command does not wait for the dialog');
      await waitFor(async () => (await windowsTitled(DIALOG.title)).length === 1, { what: 'the dialog' });
      assert.deepEqual((await session.calls()).filter((c) => c.name === '<dialog-answer>'), []);
      if (answer) await session.screenshotScreen('dialog');
      await pressKeys(key);
      const answered = await waitFor(async () => (await session.calls()).find((c) => c.name === '<dialog-answer>'),
        { what: 'the answer' });
      assert.deepEqual(answered.args, { answer });
      await waitFor(async () => (await windowsTitled(DIALOG.title)).length === 0, { what: 'the dialog to close' });
      assert.deepEqual(await session.invoke('window|title'), { ok: 'Korvella' }, 'the window goes on answering');
    } finally {
      await session.close();
    }
  });
}
