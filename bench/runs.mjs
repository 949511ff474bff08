// Starts of the programs that show the benchmark's page: the page and the
// listener that hears its load, the copy of the bundle with a tiny built-in
// server, the programs measured, and one start on a display of its own.
import { spawn } from 'node:child_process';
import {
  closeSync,
  cpSync,
  existsSync,
  mkdirSync,
  openSync,
  readFileSync,
  rmSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import {
  BENCH_BIN_DIR,
  BUNDLE_DIR,
  SOURCE_DIR,
  endProcesses,
  now,
  processTree,
  sleep,
  startSession,
} from './common.mjs';

/** From the page's load (or node's ready line) to a reading of the tree. */
export const SETTLE_MS = 2000;
const LOAD_TIMEOUT_MS = 30000;
const IDENTIFIER = 'de.korvella.desktop';

// --- the page and the listener that hears its load ------------------------------

function pageHtml(reportAddress) {
  return `<!doctype html>
<html lang="de">
<head><meta charset="utf-8"><title>Korvella – Messseite</title></head>
<body>
<h1>Willkommen</h1>
<p>Die Seite des Servers ist geladen.</p>
<script>
addEventListener('load', () => navigator.sendBeacon(${JSON.stringify(reportAddress)} + location.search));
</script>
</body>
</html>
`;
}

/**
 * The page's server on 127.0.0.1: GET / is the page; its load event posts
 * "/geladen?lauf=<mark>" (the mark comes with the page's address), which
 * resolves loaded(mark) with the time it arrived.
 * Resolves { base, html, loaded(mark), forget(mark), close() }.
 */
export async function startPageServer() {
  const waiting = new Map();
  let html = '';
  const server = http.createServer((request, response) => {
    const time = now();
    const url = new URL(request.url, 'http://127.0.0.1');
    if (request.method === 'POST' && url.pathname === '/geladen') {
      waiting.get(url.searchParams.get('lauf'))?.(time);
      request.resume();
      response.writeHead(204).end();
    } else if (request.method === 'GET' && url.pathname === '/') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      response.end(html);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}/`;
  html = pageHtml(`${base}geladen`);
  return {
    base,
    html,
    loaded: (mark) => new Promise((resolve) => waiting.set(mark, resolve)),
    forget: (mark) => waiting.delete(mark),
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

/**
 * A copy of build/bundle in the folder whose built-in server is
 * bench/server (ready at once, serves the same page); resolves its path.
 */
export function benchBundle(folder, html) {
  const bundle = path.join(folder, 'bundle');
  cpSync(BUNDLE_DIR, bundle, { recursive: true, verbatimSymlinks: true });
  const server = path.join(bundle, 'resources/server');
  rmSync(server, { recursive: true, force: true });
  cpSync(path.join(SOURCE_DIR, 'bench/server'), server, { recursive: true });
  writeFileSync(path.join(server, 'src/page.html'), html);
  return bundle;
}

// --- the programs -------------------------------------------------------------

function connectionFileOf(home) {
  return path.join(home.env.XDG_CONFIG_HOME, IDENTIFIER, 'verbindung.json');
}

/**
 * The programs of the launch table, the minimal program first: name, label,
 * program, args(mark), and optionally env, prepare(home, mark) before a
 * start, and readyLine (timed to the ready line instead of the page's load).
 */
export function programKinds(bundle, pages) {
  const minimal = path.join(BENCH_BIN_DIR, 'bench_minimal');
  const korvella = path.join(bundle, 'korvella');
  const address = (mark) => `${pages.base}?lauf=${encodeURIComponent(mark)}`;
  return [
    { name: 'minimal', label: 'minimal program, page directly', program: minimal, args: (m) => [address(m)] },
    {
      name: 'minimal-two-page',
      label: 'minimal program, two pages',
      program: minimal,
      args: (m) => ['--two-page', address(m)],
    },
    {
      name: 'korvella-remote',
      label: 'Korvella, server in connection file',
      program: korvella,
      args: () => [],
      prepare: (home, m) => {
        const file = connectionFileOf(home);
        mkdirSync(path.dirname(file), { recursive: true });
        writeFileSync(file, JSON.stringify({ server: address(m) }));
      },
    },
    {
      name: 'korvella-builtin',
      label: 'Korvella, built-in server',
      program: korvella,
      args: () => [],
      prepare: (home) => rmSync(connectionFileOf(home), { force: true }),
    },
    {
      name: 'node',
      label: 'node alone, exec to ready line',
      program: path.join(bundle, 'node'),
      args: () => [path.join(bundle, 'resources/server/src/main.mjs')],
      env: { KV_PORT: '0', HOST: '127.0.0.1' },
      readyLine: true,
    },
  ];
}

// --- one start ----------------------------------------------------------------

// The end of Korvella's server.log, for the output of a start that failed.
function serverLogOf(home) {
  const file = path.join(home.env.XDG_STATE_HOME, IDENTIFIER, 'server.log');
  if (!existsSync(file)) return '';
  return `\n--- the end of ${file}:\n${readFileSync(file, 'utf8').split('\n').slice(-20).join('\n')}`;
}

// The time the ready line arrives on the child's standard output.
function readyLine(child) {
  return new Promise((resolve) => {
    let text = '';
    child.stdout.on('data', (d) => {
      const time = now();
      text += d;
      if (/^KV_READY /m.test(text)) resolve(time);
    });
  });
}

/**
 * Starts the program on a display and bus of its own, with the HOME given,
 * and waits for its page's load (or its ready line). Then
 * measure({ ms, tree }) runs: ms from exec to the load, tree() the living
 * process tree. Everything the start made is ended afterwards; resolves what
 * measure resolved. The program's output goes to <logFolder>/<name>.log.
 */
export async function withShownProgram(kind, { home, pages, logFolder, name }, measure) {
  // Marks the run's processes and its page's report; unique on the machine.
  const mark = `${process.pid}-${name}`;
  kind.prepare?.(home, mark);
  const session = await startSession(home, mark);
  const logFile = path.join(logFolder, `${name}.log`);
  const log = openSync(logFile, 'w');
  const loaded = kind.readyLine ? null : pages.loaded(mark);
  let child;
  try {
    const env = { ...session.env, ...kind.env };
    // node's input stays open: the server ends when it closes.
    const stdio = kind.readyLine ? ['pipe', 'pipe', log] : ['ignore', log, log];
    const started = now();
    child = spawn(kind.program, kind.args(mark), { env, stdio });
    const ended = new Promise((resolve) => child.once('exit', () => resolve('ended before its page loaded')));
    const timeout = sleep(LOAD_TIMEOUT_MS, null, { ref: false }).then(() => `no load within ${LOAD_TIMEOUT_MS} ms`);
    const arrived = await Promise.race([kind.readyLine ? readyLine(child) : loaded, ended, timeout]);
    if (typeof arrived === 'string') {
      writeSync(log, serverLogOf(home));
      throw new Error(`${kind.label} (${mark}): ${arrived}; its output: ${logFile}`);
    }
    const pid = child.pid;
    return await measure({ ms: arrived - started, tree: () => processTree(pid, mark) });
  } finally {
    pages.forget(mark);
    if (child?.pid) await endProcesses(processTree(child.pid, mark));
    closeSync(log);
    await session.stop();
  }
}
