// The built-in server in the real window: the program starts the stand-in
// server from its bundle, shows its page once it is ready, shows the error
// view when the server ends by itself, and leaves no server behind when the
// window is closed.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { isRunning, waitFor } from './harness.mjs';
import { launchProgram, nodeProcessesOf, portOf, startStandIn, waitForServerPage } from './program.mjs';

test('the window shows the server once it is ready; closing it ends the server', async () => {
  const session = await launchProgram();
  try {
    const port = await waitForServerPage(session);
    const servers = nodeProcessesOf(session.home);
    assert.equal(servers.length, 1);
    assert.equal(portOf(servers[0]), port);
    const log = path.join(session.home.env.KORVELLA_DATA_DIR, 'protokoll', 'server.log');
    assert.ok(readFileSync(log, 'utf8').includes(`KV_READY http://127.0.0.1:${port}/\n`));
    await session.screenshot('server-bereit');

    try {
      await session.driver.close(); // the last window: the program ends
    } catch {
      // the driver may lose the session with the window
    }
    await session.waitForExit({ timeoutMs: 30000 });
    assert.deepEqual(servers.filter(isRunning), []);
    assert.deepEqual(nodeProcessesOf(session.home), []);
    assert.ok(!existsSync(path.join(session.home.env.KORVELLA_DATA_DIR, 'daten', 'pglite', 'server.pid')));
  } finally {
    await session.close();
  }
});

test('a server that finds its data in use shows why, with its error line', async () => {
  const dataDir = await mkdtemp(path.join(os.tmpdir(), 'korvella-e2e-daten-'));
  const other = await startStandIn(path.join(dataDir, 'daten', 'pglite'));
  const session = await launchProgram({ env: { KORVELLA_DATA_DIR: dataDir } });
  try {
    await session.waitForText('Korvella läuft bereits mit diesen Daten.', { timeoutMs: 30000 });
    await session.waitForText('Ein anderer Server arbeitet bereits mit diesen Daten.');
    assert.match(await session.driver.getCurrentUrl(), /^korvella:\/\/localhost\/index\.html#fehler=/);
    await waitFor(() => nodeProcessesOf(session.home).length === 0, { what: 'the refused server to end' });
    await session.screenshot('server-daten-belegt');
  } finally {
    await session.close();
    await other.stop();
    await rm(dataDir, { recursive: true, force: true });
  }
});
