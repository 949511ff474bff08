// The desktop shell in its real window: the main window, the single-instance
// guard, the end of the program and the page bridge's gate.
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { BUNDLE_PROGRAM, TEST_SHELL, isRunning, launch, runToEnd, topLevelWindows, waitFor } from './harness.mjs';
import { START_PAGE } from './program.mjs';

async function programWindows() {
  return (await topLevelWindows()).filter((w) => w.title === 'Korvella');
}

test('the main window opens centred, titled Korvella at 1440 by 900, on the local start page', async () => {
  const session = await launch({ program: TEST_SHELL, commands: { starten: [{ ok: null }] } });
  try {
    await session.waitForText('Wird gestartet …');
    assert.equal(await session.driver.getCurrentUrl(), START_PAGE);
    assert.deepEqual(await session.invoke('window|title'), { ok: 'Korvella' });
    const rect = await session.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1440, 900]);
    // The screen of the test is 1600 by 1000.
    assert.deepEqual(await programWindows(), [{ title: 'Korvella', width: 1440, height: 900, x: 80, y: 50 }]);
    await session.screenshot('start-page');
    await session.screenshotScreen('start-page');
  } finally {
    await session.close();
  }
});

// Asks for a new size and resolves the size the window then has.
async function resize(window, width, height) {
  const before = await window.getRect();
  await window.setRect({ width, height });
  return waitFor(async () => {
    const r = await window.getRect();
    return (r.width !== before.width || r.height !== before.height) && [r.width, r.height];
  }, { what: `the window to answer a resize to ${width} by ${height}` });
}

test('the main window cannot be made smaller than 1024 by 680, but larger', async () => {
  const session = await launch({ program: TEST_SHELL, commands: { starten: [{ ok: null }] } });
  try {
    const window = session.driver.manage().window();
    assert.deepEqual(await resize(window, 600, 400), [1024, 680]);
    assert.deepEqual(await resize(window, 1500, 950), [1500, 950]);
  } finally {
    await session.close();
  }
});

test('a second launch hands its arguments and folder to the running program, exits 0 and opens no window', async () => {
  const session = await launch({ program: TEST_SHELL, commands: { starten: [{ ok: null }] } });
  const elsewhere = await mkdtemp(path.join(os.tmpdir(), 'korvella-zweiter-start-'));
  try {
    await session.waitForText('Wird gestartet …');
    const second = await runToEnd(BUNDLE_PROGRAM, ['--noch-ein-argument', 'wert'], {
      env: session.home.env,
      cwd: elsewhere,
    });
    assert.equal(second.code, 0, second.stderr);
    assert.equal((await programWindows()).length, 1);
    const handover = await waitFor(async () =>
      (await session.calls()).find((call) => call.name === '<second-instance>'),
    { what: 'the hand-over' });
    assert.deepEqual(handover.args.argv.slice(1), ['--noch-ein-argument', 'wert']);
    assert.equal(handover.args.cwd, elsewhere);
    assert.ok(isRunning(await session.pid()));
  } finally {
    await session.close();
    await rm(elsewhere, { recursive: true, force: true });
  }
});

test('closing the window ends the program, with the exit event delivered once', async () => {
  const session = await launch({ program: BUNDLE_PROGRAM });
  try {
    const pid = await session.pid();
    await session.driver.close();
    await session.waitForExit();
    assert.ok(!isRunning(pid));
    const events = (await session.runEvents()).map(({ event, code }) => ({ event, code }));
    assert.deepEqual(events, [
      { event: 'ready', code: null },
      { event: 'exit-requested', code: null },
      { event: 'exit', code: 0 },
    ]);
  } finally {
    await session.close();
  }
});

// A page of another origin, as a server on 127.0.0.1 would serve it.
async function foreignServer() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><meta charset="utf-8"><title>Fremd</title><p>Fremde Seite</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

// Everything a foreign page could try: the bridge, the channel under it with
// a guessed key, and the key itself.
const FOREIGN_ATTEMPTS = `
  const done = arguments[arguments.length - 1];
  const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
  const bridge = window.__KORVELLA__;
  const channel = window.webkit.messageHandlers.korvella;
  const guessed = (key) => settle(channel.postMessage(JSON.stringify({ key, cmd: 'probe', args: {} })));
  Promise.all([
    settle(bridge.invoke('probe')),
    settle(bridge.invoke('window|title')),
    guessed('0'.repeat(64)),
    guessed(''),
    settle(channel.postMessage(JSON.stringify({ cmd: 'probe' }))),
  ]).then((results) => done({ results, key: typeof window.__KORVELLA_KEY__, plugin: window.__KORVELLA_TEST_PLUGIN__ }));`;

test('a foreign page gets no command through the bridge; the local page does', async () => {
  const foreign = await foreignServer();
  const session = await launch({
    program: TEST_SHELL,
    commands: { starten: [{ ok: null }], probe: [{ ok: 'angenommen' }] },
  });
  const probes = async () => (await session.calls()).filter((c) => c.name === 'probe').map((c) => c.args);
  try {
    await session.waitForText('Wird gestartet …');
    assert.deepEqual(await session.invoke('probe', { wert: 1 }), { ok: 'angenommen' });
    assert.deepEqual(await probes(), [{ wert: 1 }]);
    assert.deepEqual(await session.invoke('unbekannt'), { err: 'command unbekannt not found' });
    assert.equal(await session.driver.executeScript('return typeof window.__KORVELLA_KEY__'), 'undefined');

    // The start page comes first: no page of another origin can lead back to it.
    await session.driver.get(foreign.url);
    await session.waitForText('Fremde Seite');
    const attempt = await session.driver.executeAsyncScript(FOREIGN_ATTEMPTS);
    assert.equal(attempt.key, 'undefined');
    assert.equal(attempt.plugin, true, 'plugin init scripts run in every page');
    assert.deepEqual(attempt.results, [
      { err: 'command probe not allowed' },
      { err: 'command window|title not allowed' },
      { ok: { err: 'command probe not allowed' } },
      { ok: { err: 'command probe not allowed' } },
      { ok: { err: 'invalid page call: no key' } },
    ]);
    assert.deepEqual(await probes(), [{ wert: 1 }]);
  } finally {
    await session.close();
    await foreign.close();
  }
});

test('the local page may ask about its window but not change it, nor open dialogs or check for updates', async () => {
  const session = await launch({ program: TEST_SHELL, commands: { starten: [{ ok: null }] } });
  try {
    await session.waitForText('Wird gestartet …');
    assert.deepEqual(await session.invoke('app|name'), { ok: 'Korvella' });
    assert.deepEqual(await session.invoke('app|version'), { ok: '1.0.1' });
    assert.deepEqual(await session.invoke('window|outer_size'), { ok: { width: 1440, height: 900 } });
    assert.deepEqual(await session.invoke('window|is_fullscreen'), { ok: false });
    for (const [cmd, args] of [
      ['window|set_title', { title: 'Anders' }],
      ['window|close', {}],
      ['window|minimize', {}],
      ['window|set_size', { width: 800, height: 600 }],
      ['window|start_dragging', {}],
      ['app|exit', { code: 3 }],
      ['app|hide', {}],
    ])
      assert.deepEqual(await session.invoke(cmd, args), { err: `command ${cmd} not allowed` }, cmd);
    const viaScripts = await session.driver.executeAsyncScript(`
      const done = arguments[0];
      const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
      Promise.all([settle(__KORVELLA__.dialog.message('Hallo')), settle(__KORVELLA__.updater.check())]).then(done);`);
    assert.deepEqual(viaScripts, [{ err: 'command dialog|message not allowed' }, { err: 'command updater|check not allowed' }]);
    assert.deepEqual(await session.invoke('window|title'), { ok: 'Korvella' });
  } finally {
    await session.close();
  }
});
