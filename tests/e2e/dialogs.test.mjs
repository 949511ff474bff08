// Native message dialogs asked for from a background thread: shown over the
// window with the caller's labels; the caller gets true only for the ok button.
import assert from 'node:assert/strict';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

import { launch, runToEnd, waitFor } from './harness.mjs';

const PRESS_KEYS = path.join(path.dirname(fileURLToPath(import.meta.url)), 'press_keys.py');
const DIALOG = {
  title: 'Korvella 2.0.0 ist da',
  message: 'Installiert ist Version 1.0.1.\n\nVor dem Update sichert Korvella automatisch alle Daten.',
  ok: 'Jetzt aktualisieren',
  cancel: 'Später',
};

// The top-level windows the X server lists under this title.
async function windowsTitled(title) {
  const { stdout } = await runToEnd('xwininfo', ['-root', '-children']);
  return stdout.split('\n').filter((line) => line.includes(`"${title}": (`));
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
      const pressed = await runToEnd('python3', [PRESS_KEYS, key]);
      assert.equal(pressed.code, 0, pressed.stderr);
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
