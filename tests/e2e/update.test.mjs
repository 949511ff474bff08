// Updates in the real window: the program linked for these tests (its update
// endpoint, signing key and certificate authority point at the local update
// service of tests/fixtures), run from a copy of its bundle, with the
// stand-in server as its built-in server.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import {
  appendFile, chmod, cp, lstat, mkdir, mkdtemp, readFile, readdir, readlink, realpath, rm, unlink, writeFile,
} from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { BUILD_DIR, SOURCE_DIR, click, launch, pressKeys, runToEnd, topLevelWindows, waitFor } from './harness.mjs';
import { IDENTIFIER, START_PAGE, activateMenuItem, startStandIn, waitForServerPage } from './program.mjs';

const TEST_BUNDLE = process.env.KORVELLA_UPDATE_TEST_BUNDLE ?? path.join(BUILD_DIR, 'update-test/bundle');
const KEYS = process.env.KORVELLA_UPDATE_TEST_KEYS ?? path.join(BUILD_DIR, 'update-test/keys');
const PORT = Number(process.env.KORVELLA_UPDATE_TEST_PORT ?? 51843);
// The new version's server says so in server.log when it starts.
const NEW_VERSION_LINE = 'Stand-in of version 1.0.2 started';

const work = await mkdtemp(path.join(os.tmpdir(), 'korvella-update-e2e-'));
after(() => rm(work, { recursive: true, force: true }));

// --- the update service and its packages ---------------------------------------

/** The local update service on its fixed port, serving the folder root. */
async function startUpdateService(root) {
  await mkdir(path.join(root, 'files'), { recursive: true });
  const child = spawn(process.execPath, [
    path.join(SOURCE_DIR, 'tests/fixtures/update_service.mjs'),
    '--tls', KEYS, '--root', root, '--port', String(PORT), '--exit-with-stdin',
  ], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.once('data', (line) => (String(line).startsWith('listening') ? resolve() : reject(new Error(String(line)))));
    child.once('exit', (code) => reject(new Error(`update service ended with ${code}`)));
  });
  const log = path.join(root, 'requests.log');
  return {
    requests: async () => (existsSync(log) ? (await readFile(log, 'utf8')).split('\n').filter(Boolean) : []),
    stop: () => new Promise((resolve) => {
      child.once('exit', resolve);
      child.stdin.end();
    }),
  };
}

async function minisign(file, trustedComment) {
  const signed = await runToEnd('minisign', ['-S', '-s', path.join(KEYS, 'release.key'), '-m', file, '-t', trustedComment]);
  assert.equal(signed.code, 0, signed.stderr);
  return (await readFile(`${file}.minisig`)).toString('base64');
}

let madePackage;
/**
 * The update package, made once: the test build's bundle with the stand-in
 * server marked as version 1.0.2, and "node" a small launcher script instead
 * of a link out of the bundle (which an install refuses). { file, signature }.
 */
function updatePackage() {
  madePackage ??= (async () => {
    const source = path.join(work, 'package-source');
    await cp(TEST_BUNDLE, source, { recursive: true, verbatimSymlinks: true });
    await unlink(path.join(source, 'node'));
    await writeFile(path.join(source, 'node'), `#!/bin/sh\nexec '${process.execPath}' "$@"\n`);
    await chmod(path.join(source, 'node'), 0o755);
    await appendFile(path.join(source, 'resources/server/src/main.mjs'), `\nconsole.log('${NEW_VERSION_LINE}');\n`);
    const file = path.join(work, 'pkg.tar.gz');
    const packed = await runToEnd('tar', ['-czf', file, '-C', source, '.'], { timeoutMs: 120000 });
    assert.equal(packed.code, 0, packed.stderr);
    return { file, signature: await minisign(file, `timestamp:${Math.floor(Date.now() / 1000)}\tversion:1.0.2`) };
  })();
  return madePackage;
}

/** Serves the package slowly enough that the progress shows, with this signature. */
async function offerUpdate(serviceRoot, { signature } = {}) {
  const pkg = await updatePackage();
  await cp(pkg.file, path.join(serviceRoot, 'files/pkg.tar.gz'));
  const manifest = {
    version: '1.0.2',
    notes: 'Neue Etiketten',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: {
      'linux-x86_64': { url: '{{base}}/files/pkg.tar.gz?chunk=262144&delay=60', signature: signature ?? pkg.signature },
    },
  };
  await writeFile(path.join(serviceRoot, 'manifest.json'), JSON.stringify(manifest));
}

// --- the program -------------------------------------------------------------------

/**
 * A copy of the test build's bundle (an install may replace it), the service,
 * and the session; prepare(serviceRoot, bundle) runs before the launch.
 */
async function withProgram({ env = {}, prepare = async () => {} } = {}, body) {
  const root = await mkdtemp(path.join(work, 'run-'));
  const serviceRoot = path.join(root, 'service');
  const service = await startUpdateService(serviceRoot);
  const bundle = path.join(root, 'Korvella');
  await cp(TEST_BUNDLE, bundle, { recursive: true, verbatimSymlinks: true });
  let session;
  try {
    await prepare(serviceRoot, bundle);
    session = await launch({ program: path.join(bundle, 'korvella'), env: { no_proxy: '127.0.0.1', NO_PROXY: '127.0.0.1', ...env } });
    await body({ session, service, serviceRoot, bundle });
  } finally {
    await session?.close();
    await service.stop();
  }
}

/**
 * Every entry under the folder by its relative path: kind and mode, and a
 * file's content hash or a link's target. Links are not followed.
 */
async function folderSnapshot(folder, under = '') {
  const entries = {};
  for (const name of await readdir(path.join(folder, under))) {
    const relative = path.join(under, name);
    const full = path.join(folder, relative);
    const stat = await lstat(full);
    const mode = stat.mode.toString(8);
    if (stat.isSymbolicLink()) entries[relative] = `link to ${await readlink(full)}`;
    else if (stat.isDirectory()) Object.assign(entries, { [relative]: `folder ${mode}` }, await folderSnapshot(folder, relative));
    else if (stat.isFile()) entries[relative] = `file ${mode} ${createHash('sha256').update(await readFile(full)).digest('hex')}`;
    else entries[relative] = `other ${mode}`;
  }
  return entries;
}

async function serverLog(session) {
  const file = path.join(session.env.KORVELLA_DATA_DIR, 'protokoll', 'server.log');
  return existsSync(file) ? readFile(file, 'utf8') : '';
}

// The titles of the X server's top-level windows (a GTK dialog carries its title).
async function windowTitles() {
  return (await topLevelWindows()).map(({ title }) => title);
}

/** Waits for the dialog with this title and answers it: Return confirms, Escape declines. */
async function answerDialog(title, key) {
  await waitFor(async () => (await windowTitles()).includes(title), { what: `the dialog "${title}"` });
  await pressKeys(key);
  await waitFor(async () => !(await windowTitles()).includes(title), { what: `the dialog "${title}" to close` });
}


/** What the update view shows now: { text, prozent (null: no bar or indeterminate), back }. */
function updateView(session) {
  return session.driver.executeScript(`
    const box = document.getElementById('update');
    if (!location.href.endsWith('#update') || !box || box.hidden) return null;
    const bar = document.getElementById('update-balken');
    return { text: document.getElementById('update-text').textContent,
             prozent: bar.hidden || !bar.hasAttribute('value') ? null : Number(bar.value),
             back: !document.getElementById('zurueck').hidden };`);
}

/** From the server's page: the menu check finds the offer, and the user confirms it. */
async function confirmUpdateFromMenu(session, serviceRoot, offer = {}) {
  await waitForServerPage(session);
  await offerUpdate(serviceRoot, offer);
  await activateMenuItem('update');
  await answerDialog('Korvella 1.0.2 ist da', 'Return');
}

/** Waits for the update view's error state, with its button back; resolves its text. */
async function errorViewText(session) {
  const view = await waitFor(async () => {
    const v = await updateView(session);
    return v?.back && v;
  }, { what: 'the error view' });
  return view.text;
}

// --- the tests -------------------------------------------------------------------------

test('the first check asks the local update service over HTTPS and logs why it failed', async () => {
  await withProgram({ prepare: (root) => writeFile(path.join(root, 'manifest.json'), '{') }, async ({ session, service }) => {
    const line = '[Programm] Suche nach Updates: Manifest ist kein JSON-Objekt\n';
    await waitFor(async () => (await serverLog(session)).includes(line), { what: 'the check failure in server.log' });
    assert.deepEqual(await service.requests(), ['GET /api/updates/linux-x86_64/1.0.1?paket=tar']);
    await waitForServerPage(session);
  });
});

test('the menu check answers that version 1.0.1 is the newest', async () => {
  await withProgram({}, async ({ session, service }) => {
    await waitForServerPage(session);
    await activateMenuItem('update');
    await waitFor(async () => (await windowTitles()).includes('Korvella ist aktuell'), { what: 'the answer' });
    await session.screenshotScreen('update-current');
    await answerDialog('Korvella ist aktuell', 'Return');
    assert.equal((await service.requests()).length, 2, 'the first check and the menu check');
  });
});

test('with a remote server chosen no check asks the service, and the menu shows the reason', async () => {
  const remote = await startStandIn(path.join(work, 'remote-data'));
  const settings = await mkdtemp(path.join(work, 'settings-'));
  await mkdir(path.join(settings, IDENTIFIER));
  await writeFile(path.join(settings, IDENTIFIER, 'verbindung.json'), JSON.stringify({ server: remote.url }));
  try {
    await withProgram({ env: { XDG_CONFIG_HOME: settings } }, async ({ session, service }) => {
      await waitForServerPage(session, { port: remote.port });
      await activateMenuItem('update');
      await waitFor(async () => (await windowTitles()).includes('Updates'), { what: 'the reason' });
      await session.screenshotScreen('update-remote');
      await answerDialog('Updates', 'Return');
      assert.deepEqual(await service.requests(), []);
    });
  } finally {
    await remote.stop();
  }
});

test("an update found before the server is ready is offered instead of the server's page; declining shows it", async () => {
  // The server reports ready only after a while, so the first check ends first.
  await withProgram({ env: { DEMO_READY_DELAY_MS: '1500' }, prepare: (root) => offerUpdate(root) }, async ({ session }) => {
    await waitFor(async () => (await windowTitles()).includes('Korvella 1.0.2 ist da'), { what: 'the confirmation' });
    await sleep(2500);  // well past the ready line
    assert.equal(await session.driver.getCurrentUrl(), START_PAGE);
    await session.screenshotScreen('update-offered');
    await answerDialog('Korvella 1.0.2 ist da', 'Escape');
    await waitForServerPage(session);
  });
});

test('a confirmed update backs up, loads with progress, installs and restarts into the new version', async () => {
  // A slow backup and a server that lets itself be stopped only by force keep
  // each step on screen long enough to be seen.
  const env = { DEMO_SICHERN_DELAY_MS: '1500', DEMO_IGNORE_STOP: '1' };
  await withProgram({ env }, async ({ session, serviceRoot, bundle }) => {
    await confirmUpdateFromMenu(session, serviceRoot);

    const seen = [];
    const restarted = async () => (await session.runEvents()).filter((e) => e.event === 'ready').length >= 2;
    await waitFor(async () => {
      try {
        const view = await updateView(session);
        if (view && JSON.stringify(view) !== JSON.stringify(seen.at(-1))) seen.push(view);
      } catch {
        // the window is gone while the program restarts
      }
      return restarted();
    }, { timeoutMs: 90000, intervalMs: 50, what: 'the restart' });

    const texts = seen.map((v) => v.text);
    assert.ok(texts.includes('Ihre Daten werden gesichert …'), texts.join('\n'));
    const loading = seen.filter((v) => v.text.startsWith('Gesichert in ') && v.text.endsWith(' Das Update wird geladen …'));
    assert.ok(loading.some((v) => v.prozent > 0 && v.prozent < 100), JSON.stringify(loading));
    assert.ok(texts.some((t) => t.endsWith(' Korvella wird beendet und das Update installiert …')), texts.join('\n'));
    const saw = (t) => texts.indexOf(texts.find(t));
    assert.ok(saw((t) => t === 'Ihre Daten werden gesichert …') < saw((t) => t.endsWith('geladen …')));
    assert.ok(saw((t) => t.endsWith('geladen …')) < saw((t) => t.endsWith('installiert …')));

    await waitFor(async () => (await serverLog(session)).includes(NEW_VERSION_LINE), { what: 'the new version' });
    const log = await serverLog(session);
    assert.match(log, /\[Programm\] Sicherung vor dem Update auf 1\.0\.2: \S+/);
    assert.ok(log.includes('[Programm] Update auf 1.0.2 installiert, Neustart\n'));
    assert.ok(log.indexOf('installiert, Neustart') < log.indexOf(NEW_VERSION_LINE));
    assert.ok((await readFile(path.join(bundle, 'node'), 'utf8')).startsWith('#!/bin/sh'), "the bundle is the package's");
  });
});

test('a failing backup ends in the error view, and "Zurück zu Korvella" returns to the server', async () => {
  const env = { DEMO_SICHERN_RAW: 'KV_SICHERUNG {id} fehler Kein Platz auf dem Datenträger' };
  await withProgram({ env }, async ({ session, serviceRoot }) => {
    await confirmUpdateFromMenu(session, serviceRoot);
    assert.equal(await errorViewText(session), 'Die Sicherung ist fehlgeschlagen: Kein Platz auf dem Datenträger');
    await session.screenshot('update-backup-failed');
    await click(session, '#zurueck');
    await waitForServerPage(session);
  });
});

test('a package whose signature does not verify changes nothing', async () => {
  await withProgram({}, async ({ session, serviceRoot, bundle }) => {
    const other = path.join(serviceRoot, 'other.txt');
    await writeFile(other, 'another file');
    await confirmUpdateFromMenu(session, serviceRoot, { signature: await minisign(other, 'version:1.0.2') });
    assert.equal(await errorViewText(session),
                 'Das Update ließ sich nicht laden (Signatur passt nicht zum Paket). Es wurde nichts verändert.');
    // The bundle is the one built, its "node" still the link the package would have replaced.
    assert.equal(await readlink(path.join(bundle, 'node')), await readlink(path.join(TEST_BUNDLE, 'node')));
    await click(session, '#zurueck');
    await waitForServerPage(session);
  });
});

test("a bundle folder that also holds a person's file is refused before the package loads, and stays as it was", async () => {
  const notes = 'Zahnarzt am Dienstag\n';
  let before;
  let besideBefore;
  const prepare = async (serviceRoot, bundle) => {
    await writeFile(path.join(bundle, 'notizen.txt'), notes);
    before = await folderSnapshot(bundle);
    besideBefore = (await readdir(path.dirname(bundle))).sort();
  };
  await withProgram({ prepare }, async ({ session, service, serviceRoot, bundle }) => {
    await confirmUpdateFromMenu(session, serviceRoot);
    // An update that goes on takes the window away with the restart.
    const shown = await errorViewText(session).catch(async (error) => {
      throw new Error(`no error view (${error.name}: ${error.message}); requests: ${(await service.requests()).join(', ')}`);
    });
    // The program names its folder as the system resolves its own executable.
    const folder = await realpath(bundle);
    assert.equal(shown,
                 `Das Update ließ sich nicht laden (im Ordner ${folder} liegt außer Korvella auch „notizen.txt“; ` +
                 'ein Update ersetzt den ganzen Ordner, darum braucht Korvella einen Ordner für sich allein). ' +
                 'Es wurde nichts verändert.');
    await session.screenshot('update-own-folder');

    const requests = await service.requests();
    assert.ok(requests.some((r) => r.startsWith('GET /api/updates/')), requests.join('\n'));
    assert.deepEqual(requests.filter((r) => r.includes('/files/pkg.tar.gz')), []);

    await click(session, '#zurueck');
    await waitForServerPage(session);
    assert.deepEqual(await folderSnapshot(bundle), before);
    assert.equal(await readFile(path.join(bundle, 'notizen.txt'), 'utf8'), notes);
    assert.deepEqual((await readdir(path.dirname(bundle))).sort(), besideBefore, 'nothing left beside the bundle');
  });
});
