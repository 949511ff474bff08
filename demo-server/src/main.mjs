// Stand-in for the web application's server, written to the built-in server
// contract: serves a small demo page, reports "KV_READY <address>", answers
// "sichern <id>" with a copy of its data, ends on "stop", SIGTERM or (with
// KV_EXIT_WITH_PARENT) the end of its input, and ends with code 3 while
// another instance works with the same data.
//
// Test knobs (environment):
//   DEMO_READY_DELAY_MS     wait this long after listening before the ready line
//   DEMO_SECOND_READY       "1": a second ready line (address + "zweite/") follows
//   DEMO_EXIT_AFTER_MS      end by itself after this long, with DEMO_EXIT_CODE (default 0)
//   DEMO_IGNORE_STOP        "1": ignore "stop", SIGTERM and the end of the input
//   DEMO_STDERR_LINES       write this many numbered lines on standard error at start
//   DEMO_LONG_ERROR_LINE    then one error line "Lange Fehlerzeile:" with this many words " äöü"
//   DEMO_INVALID_UTF8       "1": after the ready line, a line that is not UTF-8, then another line
//   DEMO_ODD_LINES          "1": a line ended by "\r\n" and an empty line, on both streams
//   DEMO_SICHERN_DELAY_MS   answer "sichern" only after this long
//   DEMO_SICHERN_SILENT     "1": never answer "sichern"
//   DEMO_SICHERN_RAW        answer "sichern" with this line instead ("{id}" becomes the id)
//   DEMO_SILENT             "1": write nothing at all
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';

const env = process.env;
const silent = env.DEMO_SILENT === '1';
const ignoreStop = env.DEMO_IGNORE_STOP === '1';
const host = env.HOST || '127.0.0.1';
const port = Number.parseInt(env.KV_PORT || '51810', 10);
const dataDir = path.resolve(env.KV_DATA_DIR || 'daten/pglite');
const lockFile = path.join(dataDir, 'server.pid');
const ALREADY_RUNNING = 3;

// A program that stopped reading our output (it found a line it cannot read)
// asks us to end next; until then, writes into the closed pipe are dropped.
process.stdout.on('error', () => {});

function out(line) {
  if (!silent) process.stdout.write(line + '\n');
}
function err(line) {
  if (!silent) process.stderr.write(line + '\n');
}
function numberFrom(name) {
  const value = Number.parseInt(env[name] || '', 10);
  return Number.isFinite(value) && value >= 0 ? value : null;
}

// --- the data folder and its lock ---------------------------------------
function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

function takeLock() {
  fs.mkdirSync(dataDir, { recursive: true });
  for (let attempt = 0; attempt < 2; attempt += 1) {
    try {
      fs.writeFileSync(lockFile, String(process.pid), { flag: 'wx' });
      return true;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      const holder = Number.parseInt(fs.readFileSync(lockFile, 'utf8'), 10);
      if (Number.isInteger(holder) && holder !== process.pid && isAlive(holder)) return false;
      fs.rmSync(lockFile, { force: true }); // left behind by an instance that is gone
    }
  }
  return false;
}

function releaseLock() {
  try {
    if (fs.readFileSync(lockFile, 'utf8') === String(process.pid)) fs.rmSync(lockFile);
  } catch {
    // nothing to release
  }
}

function seedData() {
  const file = path.join(dataDir, 'daten.json');
  if (!fs.existsSync(file)) fs.writeFileSync(file, JSON.stringify({ angelegt: new Date().toISOString() }) + '\n');
}

// --- the demo page ----------------------------------------------------------
const PAGES = {
  '/': 'Willkommen',
  '/artikel': 'Artikel',
  '/kunden': 'Kunden',
};

function page(title, actualPort) {
  return `<!doctype html>
<html lang="de">
<head><meta charset="utf-8"><title>Korvella – Demo-Server</title></head>
<body>
<h1>${title}</h1>
<p id="server">Demo-Server auf Port ${actualPort}</p>
<ul>
<li><a href="/">Startseite</a></li>
<li><a href="/artikel">Artikel</a></li>
<li><a href="/kunden">Kunden</a></li>
<li><a id="shop" href="/grosshandel/start/abc-123_X?x=1#y">Zum Großhandel</a></li>
</ul>
</body>
</html>
`;
}

function handle(request, response) {
  const url = new URL(request.url, 'http://localhost');
  const title = PAGES[url.pathname];
  const actualPort = request.socket.localPort;
  if (title) {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(page(title, actualPort));
  } else if (url.pathname.startsWith('/grosshandel/start/')) {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(page('Großhandel', actualPort));
  } else {
    response.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' });
    response.end('Seite nicht gefunden.\n');
  }
}

// --- commands on standard input -----------------------------------------
function stamp() {
  return new Date().toISOString().replace(/[:.]/g, '-');
}

function backup(id) {
  const target = path.join(path.dirname(dataDir), 'sicherungen', `${stamp()}-${id}`);
  try {
    fs.cpSync(dataDir, target, { recursive: true, filter: (source) => source !== lockFile });
    return `KV_SICHERUNG ${id} ok ${target}`;
  } catch (error) {
    return `KV_SICHERUNG ${id} fehler Die Sicherung ist fehlgeschlagen: ${error.message}`;
  }
}

function answerBackup(id) {
  if (env.DEMO_SICHERN_SILENT === '1') return;
  const reply = () => out(env.DEMO_SICHERN_RAW !== undefined ? env.DEMO_SICHERN_RAW.replaceAll('{id}', id) : backup(id));
  const delay = numberFrom('DEMO_SICHERN_DELAY_MS');
  if (delay) setTimeout(reply, delay);
  else reply();
}

function onCommand(line) {
  const [name, id] = line.split(' ');
  if (name === 'stop') {
    if (!ignoreStop) shutDown(0);
  } else if (name === 'sichern' && /^[0-9]+$/.test(id || '')) {
    answerBackup(id);
  } else {
    err(`Unbekannter Befehl: ${name}`);
  }
}

function readInput() {
  const control = env.KV_STDIN_CONTROL === '1';
  const input = readline.createInterface({ input: process.stdin });
  if (control) input.on('line', onCommand);
  input.on('close', () => {
    if (env.KV_EXIT_WITH_PARENT === '1' && !ignoreStop) shutDown(0);
  });
}

// --- life ---------------------------------------------------------------------
let server;

function shutDown(code) {
  releaseLock();
  if (server) server.closeAllConnections();
  process.exit(code);
}

function oddLines() {
  if (env.DEMO_ODD_LINES !== '1' || silent) return;
  process.stdout.write('mit Wagenrücklauf\r\n\nnach der leeren Zeile\n');
  process.stderr.write('Fehler mit Wagenrücklauf\r\n\n');
}

function announce(address) {
  out(`KV_READY ${address}`);
  if (env.DEMO_SECOND_READY === '1') out(`KV_READY ${address}zweite/`);
  if (env.DEMO_INVALID_UTF8 === '1' && !silent) {
    process.stdout.write(Buffer.from([0x6b, 0x61, 0x70, 0x75, 0x74, 0x74, 0xff, 0xfe, 0x0a]));
    out('nach der ungültigen Zeile');
  }
}

function main() {
  if (!takeLock()) {
    err('Korvella-Server: Ein anderer Server arbeitet bereits mit diesen Daten.');
    process.exit(ALREADY_RUNNING);
  }
  seedData();
  process.on('exit', releaseLock);
  process.on('SIGTERM', () => {
    if (!ignoreStop) shutDown(0);
  });
  const lines = numberFrom('DEMO_STDERR_LINES') || 0;
  for (let n = 1; n <= lines; n += 1) err(`Fehlerzeile ${n}`);
  const longLine = numberFrom('DEMO_LONG_ERROR_LINE');
  if (longLine) err(`Lange Fehlerzeile:${' äöü'.repeat(longLine)}`);
  oddLines();
  const exitAfter = numberFrom('DEMO_EXIT_AFTER_MS');
  if (exitAfter !== null) setTimeout(() => shutDown(numberFrom('DEMO_EXIT_CODE') || 0), exitAfter);
  readInput();

  server = http.createServer(handle);
  server.listen(port, host, () => {
    const { address, port: actual } = server.address();
    const shown = address.includes(':') ? `[${address}]` : address;
    setTimeout(() => announce(`http://${shown}:${actual}/`), numberFrom('DEMO_READY_DELAY_MS') || 0);
  });
  server.on('error', (error) => {
    err(`Korvella-Server: ${host}:${port} ist nicht verfügbar (${error.message}).`);
    shutDown(1);
  });
}

main();
