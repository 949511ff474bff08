// Updates in the real window: the program built for these tests (its update
// endpoint, signing key and certificate authority point at the local update
// service of tests/fixtures), run from a copy of its bundle.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { cp, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { SOURCE_DIR, launch, runToEnd, waitFor } from './harness.mjs';

const BUILD_DIR = process.env.KORVELLA_BUILD_DIR ?? path.join(SOURCE_DIR, 'build');
const TEST_BUNDLE = process.env.KORVELLA_UPDATE_TEST_BUNDLE ?? path.join(BUILD_DIR, 'update-test/build/bundle');
const KEYS = process.env.KORVELLA_UPDATE_TEST_KEYS ?? path.join(BUILD_DIR, 'update-test/keys');
const PORT = Number(process.env.KORVELLA_UPDATE_TEST_PORT ?? 51843);
const START_PAGE = 'korvella://localhost/index.html';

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
  return {
    requests: async () => (existsSync(path.join(root, 'requests.log')) ? readFile(path.join(root, 'requests.log'), 'utf8') : ''),
    stop: () => new Promise((resolve) => {
      child.once('exit', resolve);
      child.stdin.end();
    }),
  };
}

/** A copy of the test build's bundle that an install may replace. */
async function copyBundle(into) {
  const bundle = path.join(into, 'Korvella');
  await cp(TEST_BUNDLE, bundle, { recursive: true, verbatimSymlinks: true });
  return bundle;
}

async function serverLog(session) {
  const file = path.join(session.env.KORVELLA_DATA_DIR, 'protokoll', 'server.log');
  return existsSync(file) ? readFile(file, 'utf8') : '';
}

// The titles of the X server's top-level windows (GTK dialogs carry theirs).
async function windowTitles() {
  const { stdout } = await runToEnd('xwininfo', ['-root', '-children']);
  return [...stdout.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)":/gm)].map(([, title]) => title);
}

async function withFixture(body) {
  const root = await mkdtemp(path.join(os.tmpdir(), 'korvella-update-e2e-'));
  const service = await startUpdateService(path.join(root, 'service'));
  try {
    await body({ root, service, bundle: await copyBundle(root) });
  } finally {
    await service.stop();
    await rm(root, { recursive: true, force: true });
  }
}

test('the first check asks the local update service over HTTPS and logs why it failed', async () => {
  await withFixture(async ({ root, service, bundle }) => {
    await writeFile(path.join(root, 'service/manifest.json'), '{');
    const session = await launch({ program: path.join(bundle, 'korvella') });
    try {
      const line = '[Programm] Suche nach Updates: Manifest ist kein JSON-Objekt\n';
      await waitFor(async () => (await serverLog(session)).includes(line), { what: 'the check failure in server.log' });
      assert.equal(await service.requests(), 'GET /api/updates/linux-x86_64/1.0.1?paket=tar\n');
      await waitFor(async () => (await session.driver.getCurrentUrl()).startsWith('http://127.0.0.1:'),
                    { what: "the server's page" });
    } finally {
      await session.close();
    }
  });
});

test("an update found before the server is ready is offered instead of the server's page", async () => {
  await withFixture(async ({ root, bundle }) => {
    const manifest = {
      version: '1.0.2',
      notes: 'Neue Etiketten',
      pub_date: '2026-12-01T00:00:00Z',
      platforms: { 'linux-x86_64': { url: '{{base}}/files/pkg.tar.gz', signature: 'c2ln' } },
    };
    await writeFile(path.join(root, 'service/manifest.json'), JSON.stringify(manifest));
    // The server waits a little before it reports ready, so the check ends first.
    const session = await launch({ program: path.join(bundle, 'korvella'), env: { DEMO_READY_DELAY_MS: '1500' } });
    try {
      await waitFor(async () => (await windowTitles()).includes('Korvella 1.0.2 ist da'),
                    { what: 'the confirmation dialog' });
      await sleep(2500);  // well past the ready line
      assert.equal(await session.driver.getCurrentUrl(), START_PAGE);
      await session.screenshotScreen('update-offered');
    } finally {
      await session.close();
    }
  });
});
