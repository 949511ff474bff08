// The program's life outside the usual driver session: a restart in place,
// a run without a session bus, and a start without the automation switch.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { Builder } from 'selenium-webdriver';

import { BROWSER_NAME, TEST_SHELL, endProcesses, isRunning, makeTempHome, processesWithEnv, runToEnd, start,
  startDriver, topLevelWindows, waitFor } from './harness.mjs';

async function korvellaWindows() {
  return (await topLevelWindows()).filter(({ title }) => title === 'Korvella').length;
}

const eventsOf = async (run) => (await run.runEvents()).map(({ event, code, pid }) => [event, code, pid]);

test('a restart runs the normal exit, then the same executable again, which owns the bus name anew', async () => {
  const program = await start({ commands: {} });
  try {
    await program.setCommands({ starten: [{ restart: program.home.file('neu-gestartet') }] });
    const pid = await program.pid();
    await waitFor(async () => (await program.runEvents()).length >= 4, { what: 'the restarted program to be ready' });
    assert.deepEqual(await eventsOf(program), [
      ['ready', null, pid], ['exit-requested', 0, pid], ['exit', 0, pid], ['ready', null, pid],
    ]);
    assert.equal(await korvellaWindows(), 1);
    const second = await runToEnd(TEST_SHELL, ['--danach'], { env: program.home.env });
    assert.equal(second.code, 0, second.stderr);
    await waitFor(async () => (await program.calls()).some((c) => c.name === '<second-instance>'),
      { what: 'the restarted program to take the second launch' });
  } finally {
    await program.close();
  }
});

test('without a session bus the program runs unguarded and says so once', async () => {
  // The address names a plain file: connecting fails at once, and nothing
  // is launched in its place (as GLib would without any address).
  const nowhere = await mkdtemp(path.join(os.tmpdir(), 'korvella-kein-bus-'));
  await writeFile(path.join(nowhere, 'bus'), '');
  const noBus = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(nowhere, 'bus')}` };
  const first = await start({ env: noBus });
  const second = await start({ env: noBus });
  try {
    const text = 'Korvella: kein D-Bus-Sitzungsbus erreichbar, das Programm läuft ohne Schutz vor einem zweiten Start.';
    for (const run of [first, second]) {
      await waitFor(async () => (await run.runEvents()).some((e) => e.event === 'ready'), { what: 'ready' });
      // The pipe may hand the line over after the run event reached its file.
      await waitFor(() => run.output().includes(text), { what: 'the note on standard error' }).catch((error) => {
        throw new Error(`${error.message}; the program wrote:\n${run.output()}`);
      });
      assert.equal(run.output().split('\n').filter((line) => line.includes('kein D-Bus-Sitzungsbus')).length, 1);
    }
    assert.equal(await korvellaWindows(), 2);
  } finally {
    await first.close();
    await second.close();
    await rm(nowhere, { recursive: true, force: true });
  }
});

test('without the automation switch WebKitWebDriver gets no session', async () => {
  const home = await makeTempHome();
  const driverProcess = await startDriver({ env: { ...process.env, ...home.env, GTK_A11Y: 'none' } });
  try {
    await assert.rejects(
      new Builder()
        .usingServer(driverProcess.url)
        .withCapabilities({ browserName: BROWSER_NAME, 'webkitgtk:browserOptions': { binary: TEST_SHELL, args: [] } })
        .build(),
      { name: 'SessionNotCreatedError' },
    );
  } finally {
    await driverProcess.stop();
    await endProcesses(processesWithEnv(`HOME=${home.home}`).filter(isRunning));
    await home.remove();
  }
});
