// The start page's four commands in the real program with the stand-in
// server: start, error card and retry, the connection form, the update view,
// and that no server page can call them.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { By } from 'selenium-webdriver';

import { click, isRunning, pageText, waitFor } from './harness.mjs';
import {
  START_PAGE,
  launchProgram,
  nodeProcessesOf,
  readConnectionFile,
  showConnectionForm,
  submitConnection,
  startStandIn,
  waitForServerPage,
} from './program.mjs';

const HTTPS_MESSAGE = 'Bitte eine Adresse mit https:// angeben.';

/**
 * Ends the program as a person's session would end (SIGTERM, exit code 0 and
 * the server stopped), checks that no node process of the test is left, then
 * closes the session.
 */
async function endAndClose(session) {
  try {
    const pid = await session.pid();
    if (isRunning(pid)) {
      process.kill(pid, 'SIGTERM');
      await session.waitForExit({ timeoutMs: 20000 });
    }
    await waitFor(() => nodeProcessesOf(session.home).length === 0, {
      timeoutMs: 15000,
      what: 'every node process of the test to end',
    });
  } finally {
    await session.close();
  }
}

test('a fresh start shows "Wird gestartet …", then the built-in server\'s page', async () => {
  const session = await launchProgram({ env: { DEMO_READY_DELAY_MS: '2000' } });
  try {
    await session.waitForText('Wird gestartet …');
    assert.equal(await session.driver.getCurrentUrl(), START_PAGE);
    await session.screenshot('commands-starting');
    const port = await waitForServerPage(session);
    assert.deepEqual(nodeProcessesOf(session.home).length, 1);
    assert.match(await pageText(session), new RegExp(`Demo-Server auf Port ${port}`));
  } finally {
    await endAndClose(session);
  }
});

test('a server that ends by itself brings the error card; "Erneut versuchen" starts it again', async () => {
  const session = await launchProgram({
    env: { DEMO_EXIT_AFTER_MS: '2500', DEMO_EXIT_CODE: '5', DEMO_STDERR_LINES: '2' },
  });
  try {
    await waitForServerPage(session);
    await session.waitForText('Korvella konnte nicht starten.');
    assert.ok((await session.driver.getCurrentUrl()).startsWith(`${START_PAGE}#fehler=`));
    const shown = await session.driver.findElement(By.id('fehler-text')).getText();
    assert.equal(shown, 'Der Server hat sich beendet (Code 5).\n\nFehlerzeile 1\nFehlerzeile 2');
    await session.screenshot('commands-error-card');

    await click(session, '#nochmal');
    await waitForServerPage(session);
  } finally {
    await endAndClose(session);
  }
});

test('a server that finds its data in use shows "Korvella läuft bereits mit diesen Daten."', async () => {
  // The data folder is held by a living process, as by another instance.
  const dataRoot = await mkdtemp(path.join(os.tmpdir(), 'korvella-belegt-'));
  const database = path.join(dataRoot, 'daten', 'pglite');
  await mkdir(database, { recursive: true });
  await writeFile(path.join(database, 'server.pid'), String(process.pid));
  const session = await launchProgram({ env: { KORVELLA_DATA_DIR: dataRoot } });
  try {
    await session.waitForText('Korvella läuft bereits mit diesen Daten.');
    const shown = await session.driver.findElement(By.id('fehler-text')).getText();
    assert.ok(shown.startsWith('Korvella läuft bereits mit diesen Daten.'), shown);
    await session.screenshot('commands-already-running');
  } finally {
    await endAndClose(session);
    await rm(dataRoot, { recursive: true, force: true });
  }
});

test('the connection form switches to another server and back to the built-in one', async () => {
  const standInData = await mkdtemp(path.join(os.tmpdir(), 'korvella-zweiter-server-'));
  const other = await startStandIn(standInData);
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    await showConnectionForm(session);
    await submitConnection(session, ` ${other.url}/ `);
    const started = Date.now();
    await waitForServerPage(session, { port: other.port });
    const held = Date.now() - started;
    console.log(`verbinden held the window for about ${held} ms while the built-in server stopped`);
    assert.equal(await readConnectionFile(session), `{\n  "server": "http://127.0.0.1:${other.port}"\n}`);
    await waitFor(() => nodeProcessesOf(session.home).length === 0, { what: 'the built-in server to end' });
    // The stop was asked for: no error view follows.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await waitForServerPage(session, { port: other.port, timeoutMs: 1000 }), other.port);

    await showConnectionForm(session);
    assert.equal(await session.driver.findElement(By.id('adresse')).getAttribute('value'),
      `http://127.0.0.1:${other.port}`);
    await submitConnection(session, null);
    const again = await waitForServerPage(session);
    assert.notEqual(again, other.port);
    assert.equal(nodeProcessesOf(session.home).length, 1);
    assert.equal(await readConnectionFile(session), '{\n  "server": null\n}');
  } finally {
    await endAndClose(session);
    await other.stop();
    await rm(standInData, { recursive: true, force: true });
  }
});

test('an invalid address shows its message under the form and changes nothing', async () => {
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    const server = nodeProcessesOf(session.home)[0];
    await showConnectionForm(session);
    for (const [address, message] of [
      ['http://example.com', HTTPS_MESSAGE],
      ['localhost:8080', HTTPS_MESSAGE],  // a scheme "localhost" without a host
    ]) {
      await session.driver.executeScript('document.getElementById("verbindung-fehler").textContent = ""');
      await submitConnection(session, address);
      const shown = session.driver.findElement(By.id('verbindung-fehler'));
      await waitFor(async () => (await shown.isDisplayed()) && (await shown.getText()) === message, {
        what: `the message for ${address}`,
      });
    }
    await session.screenshot('commands-invalid-address');
    assert.equal(await readConnectionFile(session), null);
    assert.equal(await session.driver.getCurrentUrl(), `${START_PAGE}#verbindung`);
    assert.deepEqual(nodeProcessesOf(session.home), [server]);
  } finally {
    await endAndClose(session);
  }
});

test('the update view without an update flow goes on with starten', async () => {
  const session = await launchProgram();
  try {
    const port = await waitForServerPage(session);
    await showConnectionForm(session);
    await session.driver.get(`${START_PAGE}#update`);
    assert.equal(await waitForServerPage(session), port);
  } finally {
    await endAndClose(session);
  }
});

test('a page of the built-in server can call none of the four commands', async () => {
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    const server = nodeProcessesOf(session.home)[0];
    for (const [name, args] of [
      ['starten', {}],
      ['verbinden', { server: 'https://anderswo.example' }],
      ['verbindung', {}],
      ['update_stand', {}],
    ]) {
      const result = await session.invoke(name, args);
      assert.ok('err' in result, `${name}: ${JSON.stringify(result)}`);
    }
    assert.equal(await readConnectionFile(session), null);
    assert.deepEqual(nodeProcessesOf(session.home), [server]);
    await waitForServerPage(session);
  } finally {
    await endAndClose(session);
  }
});
