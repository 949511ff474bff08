// The built-in server in the real window: the program starts the stand-in
// server from its bundle, shows its page once it is ready, shows the error
// view when the server ends by itself, leaves no server behind when the
// window is closed, and forgets a stopped server's address.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { isRunning, waitFor } from './harness.mjs';
import {
  launchProgram,
  nodeProcessesOf,
  portOf,
  showConnectionForm,
  startStandIn,
  submitConnection,
  waitForServerPage,
} from './program.mjs';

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

test('the error card shows the start of an overlong error line, cut with "…"; the log holds all of it', async () => {
  const words = 512 * 1024; // 3.5 MiB: several times what the reader holds at once
  const session = await launchProgram({
    env: { DEMO_LONG_ERROR_LINE: String(words), DEMO_EXIT_AFTER_MS: '2000', DEMO_READY_DELAY_MS: '60000' },
  });
  try {
    await session.waitForText('Korvella konnte nicht starten.', { timeoutMs: 30000 });
    const shown = await session.driver.executeScript('return document.getElementById("fehler-text").textContent');
    const line = `Lange Fehlerzeile:${' äöü'.repeat(words)}`;
    assert.equal(shown, `Der Server hat sich beendet (Code 0).\n\n${line.slice(0, 500)}…`);
    await session.screenshot('server-lange-fehlerzeile');
    // The program's own lines (the failed update check) may land between the pieces of the long line.
    const log = readFileSync(path.join(session.home.env.KORVELLA_DATA_DIR, 'protokoll', 'server.log'), 'utf8');
    assert.equal(log.replace(/\[Programm\] [^\n]*\n/g, ''), `${line}\n`);
  } finally {
    await session.close();
  }
});

test('a server stopped before its ready line leaves no address behind; switching back starts it again', async () => {
  const standInData = await mkdtemp(path.join(os.tmpdir(), 'korvella-zweiter-server-'));
  const other = await startStandIn(standInData);
  // Slow to get ready and deaf to "stop": its ready line comes while the
  // switch to the other server waits for it to end.
  const session = await launchProgram({ env: { DEMO_READY_DELAY_MS: '5000', DEMO_IGNORE_STOP: '1' } });
  const log = path.join(session.home.env.KORVELLA_DATA_DIR, 'protokoll', 'server.log');
  const readyLines = () => (existsSync(log) ? (readFileSync(log, 'utf8').match(/^KV_READY /gm) ?? []).length : 0);
  try {
    await session.waitForText('Wird gestartet …');
    await waitFor(() => nodeProcessesOf(session.home).length === 1, { what: 'the built-in server to start' });
    await showConnectionForm(session);
    assert.equal(readyLines(), 0, 'the built-in server was ready before the switch');
    await submitConnection(session, other.url);
    await waitForServerPage(session, { port: other.port });
    await waitFor(() => readyLines() === 1, { what: 'the stopped server\'s ready line in the log' });
    await waitFor(() => nodeProcessesOf(session.home).length === 0, { what: 'the built-in server to end' });
    assert.equal(await waitForServerPage(session, { port: other.port, timeoutMs: 1000 }), other.port);

    await showConnectionForm(session);
    await submitConnection(session, null);
    const port = await waitForServerPage(session);
    assert.notEqual(port, other.port);
    assert.equal(nodeProcessesOf(session.home).length, 1);
    assert.equal(readyLines(), 2);
    await session.screenshot('server-wieder-gestartet');
  } finally {
    await session.close();
    await other.stop();
    await rm(standInData, { recursive: true, force: true });
  }
});
