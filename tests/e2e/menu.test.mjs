// The app menu, the termination signals, the shop-link hook and the page
// permissions in the real program with the stand-in server.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { BUNDLE_PROGRAM, freePort, makeTempHome, pressKeys, topLevelWindows, waitFor } from './harness.mjs';
import {
  IDENTIFIER,
  OFFLINE,
  START_PAGE,
  activateMenuItem,
  launchProgram,
  nodeProcessesOf,
  portOf,
  showConnectionForm,
  startStandIn,
  stubOpen,
  waitForServerPage,
} from './program.mjs';

// The window stands at 80,50 with 1440 by 900 on the test's 1600 by 1000 screen.
const INSIDE_WINDOW = '800,500';

test('Control+R reloads the page the window shows', async () => {
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    await session.driver.executeScript('window.__vorDemNeuladen = true');
    await pressKeys('--at', INSIDE_WINDOW, 'Control_L', 'r');
    await waitFor(async () => (await session.driver.executeScript('return window.__vorDemNeuladen')) !== true, {
      what: 'the page to be loaded anew',
    });
    await waitForServerPage(session);
  } finally {
    await session.close();
  }
});

test('"Verbindung …" shows the connection form while the server keeps running', async () => {
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    const [server] = nodeProcessesOf(session.home);
    await showConnectionForm(session);
    assert.deepEqual(nodeProcessesOf(session.home), [server]);
    await session.screenshot('menu-verbindung');
  } finally {
    await session.close();
  }
});

test('the folder items create their folder and show it with the system open command', async () => {
  // With another server chosen no built-in server runs, so nothing else
  // creates the data folder.
  const standInData = await mkdtemp(path.join(os.tmpdir(), 'korvella-zweiter-server-'));
  const other = await startStandIn(standInData);
  const settings = await mkdtemp(path.join(os.tmpdir(), 'korvella-einstellungen-'));
  await mkdir(path.join(settings, IDENTIFIER));
  await writeFile(path.join(settings, IDENTIFIER, 'verbindung.json'), JSON.stringify({ server: other.url }));
  const open = await stubOpen();
  const session = await launchProgram({ env: { ...open.env, XDG_CONFIG_HOME: settings } });
  try {
    await waitForServerPage(session, { port: other.port });
    const data = session.home.env.KORVELLA_DATA_DIR;
    assert.equal(existsSync(data), false);
    await activateMenuItem('daten');
    await waitFor(async () => (await open.opened()).length === 1, { what: 'the data folder to be opened' });
    assert.deepEqual(await open.opened(), [`1|${data}`]);
    assert.ok(statSync(data).isDirectory());

    await activateMenuItem('protokoll');
    await waitFor(async () => (await open.opened()).length === 2, { what: 'the log folder to be opened' });
    assert.equal((await open.opened())[1], `1|${path.join(data, 'protokoll')}`);
    assert.ok(statSync(path.join(data, 'protokoll')).isDirectory());
    assert.equal(nodeProcessesOf(session.home).length, 0);
  } finally {
    await session.close();
    await other.stop();
    await open.remove();
    await rm(settings, { recursive: true, force: true });
    await rm(standInData, { recursive: true, force: true });
  }
});

// The program without the driver, so its own exit code can be seen.
async function startPlain(home) {
  const child = spawn(BUNDLE_PROGRAM, [], {
    env: { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1', ...OFFLINE, ...home.env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  const server = await waitFor(() => nodeProcessesOf(home)[0], { timeoutMs: 30000, what: 'the built-in server' });
  const port = portOf(server);
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/`).catch(() => null))?.ok, {
    what: 'the built-in server to answer',
  });
  return { child, ended, server, stderr: () => stderr };
}

for (const [first, second] of [['SIGTERM'], ['SIGINT'], ['SIGHUP'], ['SIGTERM', 'SIGHUP']]) {
  const name = second ? `${first} followed at once by ${second}` : first;
  test(`${name} ends the program with exit code 0 and stops the server`, async () => {
    const home = await makeTempHome();
    let program;
    try {
      program = await startPlain(home);
      program.child.kill(first);
      if (second) program.child.kill(second);
      const end = await Promise.race([program.ended, sleep(30000).then(() => 'timeout')]);
      assert.deepEqual(end, { code: 0, signal: null }, program.stderr());
      assert.deepEqual(nodeProcessesOf(home), []);
    } finally {
      if (program && program.child.exitCode === null) program.child.kill('SIGKILL');
      await home.remove();
    }
  });
}

test('a shop link goes to the browser with its full address and the window stays', async () => {
  const open = await stubOpen();
  const session = await launchProgram({ env: open.env });
  try {
    const port = await waitForServerPage(session);
    const before = await session.driver.getCurrentUrl();
    await session.driver.executeScript('document.getElementById("shop").click()');
    await waitFor(async () => (await open.opened()).length === 1, { what: 'the browser to be asked' });
    assert.deepEqual(await open.opened(), [`1|http://127.0.0.1:${port}/grosshandel/start/abc-123_X?x=1#y`]);
    await sleep(500);
    assert.equal(await session.driver.getCurrentUrl(), before);
  } finally {
    await session.close();
    await open.remove();
  }
});

const DESKTOP_FLAG = `
  'use strict';
  const flag = window.__KORVELLA_DESKTOP__;
  let changed = false;
  try { flag.shopImBrowser = false; changed = true; } catch (e) {}
  try { delete flag.shopImBrowser; changed = true; } catch (e) {}
  return { frozen: Object.isFrozen(flag), keys: Object.keys(flag), value: flag.shopImBrowser, changed };`;

test('window.__KORVELLA_DESKTOP__ is a frozen flag in the start page and in the server\'s page', async () => {
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    const expected = { frozen: true, keys: ['shopImBrowser'], value: true, changed: false };
    assert.deepEqual(await session.driver.executeScript(DESKTOP_FLAG), expected);
    await showConnectionForm(session);
    assert.deepEqual(await session.driver.executeScript(DESKTOP_FLAG), expected);
  } finally {
    await session.close();
  }
});

test('the start page may use the granted queries only; the server\'s page may call nothing', async () => {
  // Every update request of the program goes through this local "proxy",
  // which counts and drops them.
  let updateRequests = 0;
  const proxy = net.createServer((socket) => {
    updateRequests += 1;
    socket.destroy();
  });
  const proxyPort = await freePort();
  await new Promise((resolve) => proxy.listen(proxyPort, '127.0.0.1', resolve));
  const proxyUrl = `http://127.0.0.1:${proxyPort}`;
  const session = await launchProgram({ env: { https_proxy: proxyUrl, HTTPS_PROXY: proxyUrl } });
  try {
    await waitForServerPage(session);
    await waitFor(() => updateRequests > 0, { what: 'the update check at start' });
    const requestsAtStart = updateRequests;
    const windows = (await topLevelWindows()).length;

    await showConnectionForm(session);
    assert.deepEqual(await session.invoke('window|title'), { ok: 'Korvella' });
    assert.deepEqual(await session.invoke('app|version'), { ok: '1.0.1' });
    assert.deepEqual(await session.invoke('app|name'), { ok: 'Korvella' });
    assert.ok('ok' in (await session.invoke('window|inner_size')));
    for (const [command, args] of [
      ['window|set_title', { title: 'Anders' }],
      ['window|close', {}],
      ['window|minimize', {}],
      ['window|start_dragging', {}],
      ['app|exit', { code: 0 }],
      ['dialog|message', { message: 'Hallo', title: 'Titel' }],
      ['updater|check', {}],
    ]) {
      const result = await session.invoke(command, args);
      assert.ok('err' in result, `${command}: ${JSON.stringify(result)}`);
    }
    await sleep(1000);
    assert.equal((await topLevelWindows()).length, windows, 'no dialog opened');
    assert.equal(updateRequests, requestsAtStart, 'no update check ran');
    assert.deepEqual(await session.invoke('window|title'), { ok: 'Korvella' });

    await session.driver.get(START_PAGE);
    await waitForServerPage(session);
    for (const command of ['window|title', 'app|version', 'window|set_title', 'dialog|message', 'starten', 'verbindung']) {
      const result = await session.invoke(command, {});
      assert.ok('err' in result, `${command} from the server's page: ${JSON.stringify(result)}`);
    }
  } finally {
    await session.close();
    proxy.close();
  }
});
