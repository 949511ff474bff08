// Helpers for end-to-end tests of the real program with the stand-in server:
// launching it offline, second stand-in servers, the menu's actions, a stub
// for the system open command, and the node processes a test leaves.
import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { BUNDLE_PROGRAM, SOURCE_DIR, click, freePort, launch, runToEnd, waitFor } from './harness.mjs';

export const START_PAGE = 'korvella://localhost/index.html';
export const IDENTIFIER = 'de.korvella.desktop';
const STAND_IN = path.join(SOURCE_DIR, 'demo-server/src/main.mjs');

// The update check at start must not leave this machine: its requests go to
// a closed local port instead of the update service.
export const OFFLINE = {
  https_proxy: 'http://127.0.0.1:9',
  HTTPS_PROXY: 'http://127.0.0.1:9',
  no_proxy: '',
  NO_PROXY: '',
};

/** The real program under the driver, offline; options as for launch(). */
export function launchProgram({ env = {}, ...options } = {}) {
  return launch({ program: BUNDLE_PROGRAM, ...options, env: { ...OFFLINE, ...env } });
}

/** The connection file of a session's HOME. */
export function connectionFile(session) {
  return path.join(session.home.env.XDG_CONFIG_HOME, IDENTIFIER, 'verbindung.json');
}

/**
 * A settings folder whose connection file names the address, for a program
 * that is to show that server: { env, remove() }; env sets XDG_CONFIG_HOME.
 */
export async function settingsNaming(address) {
  const settings = await mkdtemp(path.join(os.tmpdir(), 'korvella-einstellungen-'));
  await mkdir(path.join(settings, IDENTIFIER));
  await writeFile(path.join(settings, IDENTIFIER, 'verbindung.json'), JSON.stringify({ server: address }));
  return { env: { XDG_CONFIG_HOME: settings }, remove: () => rm(settings, { recursive: true, force: true }) };
}

export async function readConnectionFile(session) {
  const file = connectionFile(session);
  return existsSync(file) ? readFile(file, 'utf8') : null;
}

/** Waits until the window shows a page of a stand-in server; resolves its port. */
export async function waitForServerPage(session, { port, timeoutMs = 30000 } = {}) {
  return waitFor(
    async () => {
      const url = await session.driver.getCurrentUrl();
      const match = /^http:\/\/127\.0\.0\.1:(\d+)\//.exec(url);
      if (!match || (port && Number(match[1]) !== port)) return false;
      const text = await session.driver.executeScript('return document.body ? document.body.innerText : ""');
      return text.includes(`Demo-Server auf Port ${match[1]}`) && Number(match[1]);
    },
    { timeoutMs, what: `a page of the stand-in server${port ? ` on port ${port}` : ''}` },
  );
}

// --- processes ------------------------------------------------------------------

function environOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
  } catch {
    return [];
  }
}

function commOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

/** Living node processes that carry the session's HOME: its built-in servers. */
export function nodeProcessesOf(home) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name) && Number(name) !== process.pid)
    .map(Number)
    .filter((pid) => commOf(pid) === 'node' && alive(pid) && environOf(pid).includes(`HOME=${home.home}`));
}

/** The port of a built-in server process, from its environment. */
export function portOf(pid) {
  const entry = environOf(pid).find((e) => e.startsWith('KV_PORT='));
  return entry ? Number(entry.slice('KV_PORT='.length)) : undefined;
}

/**
 * A second stand-in server on 127.0.0.1, outside the program:
 * { port, url, pid, stop() }.
 */
export async function startStandIn(dataDir) {
  const port = await freePort();
  const child = spawn(process.execPath, [STAND_IN], {
    env: { ...process.env, HOST: '127.0.0.1', KV_PORT: String(port), KV_DATA_DIR: dataDir },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  const ended = new Promise((resolve) => child.on('close', resolve));
  const url = await waitFor(() => /KV_READY (\S+)/.exec(output)?.[1], { what: 'the second stand-in server' });
  return {
    port,
    url,
    pid: child.pid,
    async stop() {
      child.kill('SIGTERM');
      await ended;
    },
  };
}

// --- the app menu -----------------------------------------------------------------

/**
 * Activates an item of the app menu as GTK does when it is clicked: through
 * the application's exported action (custom items are "menu-<id>").
 */
export async function activateMenuItem(id) {
  const result = await runToEnd('gdbus', [
    'call', '--session', '--dest', IDENTIFIER, '--object-path', `/${IDENTIFIER.replaceAll('.', '/')}`,
    '--method', 'org.gtk.Actions.Activate', `menu-${id}`, '[]', '{}',
  ]);
  if (result.code !== 0) throw new Error(`menu item ${id}: ${result.stderr}`);
}

/**
 * Takes the window to the connection form as a person does, through the menu
 * item "Verbindung …", and waits until the form shows.
 */
export async function showConnectionForm(session) {
  await activateMenuItem('verbindung');
  await waitFor(async () => (await session.driver.getCurrentUrl()) === `${START_PAGE}#verbindung`, {
    what: 'the connection form',
  });
  await session.waitForText('Mit einem Korvella-Server');
}

// WebKitGTK's driver has no input simulation: a click is the element's own
// activation, as the page gets it, and the address is put into the field.
// address null chooses "Auf diesem Rechner".
export async function submitConnection(session, address) {
  await click(session, `input[name="art"][value="${address === null ? 'lokal' : 'server'}"]`);
  if (address !== null)
    await session.driver.executeScript('document.getElementById("adresse").value = arguments[0]', address);
  await click(session, '#verbindung button[type="submit"]');
}

// --- the system open command --------------------------------------------------

/**
 * A stand-in for xdg-open in a temporary folder of its own: it appends
 * "<argument count>|<arguments>" to a file. env: PATH with that folder first;
 * opened(): the lines so far; remove(): deletes the folder.
 */
export async function stubOpen() {
  const folder = await mkdtemp(path.join(os.tmpdir(), 'korvella-open-'));
  const record = path.join(folder, 'geoeffnet.txt');
  const script = path.join(folder, 'xdg-open');
  await writeFile(script, `#!/bin/sh\nprintf '%s|%s\\n' "$#" "$*" >> '${record}'\n`);
  await chmod(script, 0o755);
  return {
    env: { PATH: `${folder}:${process.env.PATH}` },
    async opened() {
      return existsSync(record) ? (await readFile(record, 'utf8')).split('\n').filter(Boolean) : [];
    },
    remove: () => rm(folder, { recursive: true, force: true }),
  };
}
