// The steady-state benchmarks: copying a server's output into server.log
// against cat, downloading an update package from a loopback HTTPS server
// against curl, and the program's idle CPU with the server's page shown.
//
//   node bench/steady.mjs [log] [download] [idle]     (default: all three)
//
// See the README's "Benchmarks".
import { execFile, spawn } from 'node:child_process';
import { randomFillSync } from 'node:crypto';
import { closeSync, createReadStream, mkdirSync, openSync, readFileSync, rmSync, statSync, writeSync } from 'node:fs';
import { mkdtemp } from 'node:fs/promises';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { makeTempHome } from '../tests/e2e/harness.mjs';
import {
  BENCH_BIN_DIR,
  SOURCE_DIR,
  TICKS_PER_SECOND,
  commandOf,
  cpuTicks,
  fixed,
  now,
  printTable,
  record,
  setting,
  sleep,
  spread,
} from './common.mjs';
import { SETTLE_MS, benchBundle, programKinds, startPageServer, withShownProgram } from './runs.mjs';

const RUNS = setting('BENCH_IO_RUNS', 5);
const LOG_MB = setting('BENCH_LOG_MB', 256);
const DOWNLOAD_MB = setting('BENCH_DOWNLOAD_MB', 256);
const IDLE_SECONDS = setting('BENCH_IDLE_S', 30);
const LINE_BYTES = 257;
const run = promisify(execFile);

// Nothing of these benchmarks may go through a proxy.
const DIRECT_ENV = { ...process.env, no_proxy: '127.0.0.1', NO_PROXY: '127.0.0.1' };
for (const name of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY'])
  delete DIRECT_ENV[name];

// Runs the program to its end: { ms, stdout }; a failure throws.
function timed(program, args) {
  return new Promise((resolve, reject) => {
    let stdout = '';
    let stderr = '';
    const started = now();
    const child = spawn(program, args, { env: DIRECT_ENV, stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => {
      const ms = now() - started;
      if (code === 0) resolve({ ms, stdout });
      else reject(new Error(`${program} ended with ${code}: ${stderr.trim()}`));
    });
  });
}

// Interleaved runs of two peers; check(result) throws when a run went wrong.
// Resolves { program, peer }: the spread of each one's milliseconds.
async function interleaved(program, peer, check) {
  const times = { program: [], peer: [] };
  for (let round = 0; round < RUNS; round += 1) {
    const order = round % 2 ? ['peer', 'program'] : ['program', 'peer'];
    for (const which of order) {
      const side = which === 'program' ? program : peer;
      side.before?.();
      const result = await timed(side.command, side.args);
      check(which, result);
      times[which].push(result.ms);
    }
  }
  return { program: spread(times.program), peer: spread(times.peer) };
}

const mbPerSecond = (bytes, ms) => bytes / 1e6 / (ms / 1000);

function report(name, bytes, times, goal, what) {
  const ratio = times.peer.median / times.program.median;
  printTable([
    ['', 'ms (median)', 'min', 'max', 'MB/s'],
    ...[
      [what.program, times.program],
      [what.peer, times.peer],
    ].map(([label, t]) => [
      label,
      ...[t.median, t.min, t.max].map((ms) => fixed(ms, 0)),
      fixed(mbPerSecond(bytes, t.median), 0),
    ]),
  ]);
  const verdict = ratio >= goal ? 'met' : 'not met';
  console.log(`throughput ${fixed(ratio)} × ${what.peer} (goal ≥ ${fixed(goal)}: ${verdict})`);
  record({ bench: name, runs: RUNS, bytes, program_ms: times.program, peer_ms: times.peer, ratio, goal });
}

// --- server.log -------------------------------------------------------------------

// Lines of LINE_BYTES bytes (the line break included) up to about `bytes`.
function writeLines(file, bytes) {
  const block = [];
  for (let n = 0; n < 4096; n += 1) {
    const millis = String(n % 1000).padStart(3, '0');
    const text = `2024-05-17T09:41:07.${millis}Z info Anfrage GET /artikel?seite=${n} – beantwortet `;
    const pad = LINE_BYTES - 1 - Buffer.byteLength(text);
    block.push(text + 'abcdefghijklmnopqrstuvwxyz'.repeat(10).slice(0, pad) + '\n');
  }
  const chunk = Buffer.from(block.join(''));
  const fd = openSync(file, 'w');
  let written = 0;
  while (written + chunk.length <= bytes) written += writeSync(fd, chunk);
  closeSync(fd);
  return written;
}

async function logCopying(folder) {
  const data = path.join(folder, 'ausgabe.txt');
  const bytes = writeLines(data, LOG_MB * 1e6);
  const log = path.join(folder, 'server.log');
  // Both read the same lines from a pipe that bash makes, as from a server.
  const side = (consumer) => ({
    command: 'bash',
    args: ['-c', `cat "$1" | ${consumer}`, 'bench', data, log, path.join(BENCH_BIN_DIR, 'bench_server_log')],
    before: () => rmSync(log, { force: true }),
  });
  const times = await interleaved(side('"$3" "$2"'), side('cat > "$2"'), (which) => {
    const size = statSync(log).size;
    if (size !== bytes) throw new Error(`server.log (${which}) holds ${size} bytes, not ${bytes}`);
  });
  rmSync(log, { force: true });
  const size = `${fixed(bytes / 1e6, 0)} MB of ${LINE_BYTES}-byte lines`;
  console.log(`\nserver.log: ${size} from a pipe into a file, ${RUNS} runs each`);
  report('server-log', bytes, times, 0.8, { program: "the program's reader", peer: 'cat' });
}

// --- the update download ------------------------------------------------------

function writeRandom(file, bytes) {
  const chunk = Buffer.alloc(1 << 20);
  const fd = openSync(file, 'w');
  for (let written = 0; written < bytes; )
    written += writeSync(fd, randomFillSync(chunk), 0, Math.min(chunk.length, bytes - written));
  closeSync(fd);
  return bytes;
}

async function download(folder) {
  const tls = path.join(folder, 'tls');
  await run('bash', [path.join(SOURCE_DIR, 'tests/fixtures/make_test_ca.sh'), tls]);
  const publicKey = path.join(folder, 'release.pub');
  const secretKey = path.join(folder, 'release.key');
  await run('minisign', ['-G', '-W', '-f', '-p', publicKey, '-s', secretKey]);

  const packageFile = path.join(folder, 'paket.tar.gz');
  const bytes = writeRandom(packageFile, DOWNLOAD_MB * 1e6);
  await run('minisign', ['-S', '-s', secretKey, '-m', packageFile, '-t', 'version:9.9.9']);
  const signature = readFileSync(`${packageFile}.minisig`).toString('base64');
  const key = readFileSync(publicKey).toString('base64');

  const server = https.createServer(
    { key: readFileSync(path.join(tls, 'server.key')), cert: readFileSync(path.join(tls, 'server.crt')) },
    (request, response) => {
      response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': bytes });
      // Streamed: one write of the whole body is the slowest way node has.
      createReadStream(packageFile, { highWaterMark: 1 << 20 }).pipe(response);
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `https://127.0.0.1:${server.address().port}/paket.tar.gz`;
  const ca = path.join(tls, 'ca.crt');
  const out = path.join(folder, 'geladen.tar.gz');
  try {
    // The updater's package lands beside the bundle, curl's file in the same folder.
    const bundle = path.join(folder, 'bundle');
    mkdirSync(bundle);
    const program = {
      command: path.join(BENCH_BIN_DIR, 'bench_update_download'),
      args: [url, key, signature, ca, bundle],
    };
    const curl = {
      command: 'curl',
      args: ['-sS', '--fail', '--cacert', ca, '-o', out, url],
      before: () => rmSync(out, { force: true }),
    };
    const times = await interleaved(program, curl, (which, result) => {
      const size = which === 'program' ? Number(result.stdout.trim()) : statSync(out).size;
      if (size !== bytes) throw new Error(`the ${which} got ${size} bytes, not ${bytes}`);
    });
    console.log(`\nUpdate download: ${fixed(bytes / 1e6, 0)} MB over HTTPS on 127.0.0.1, ${RUNS} runs each`);
    report('download', bytes, times, 0.9, { program: "the updater's download", peer: 'curl' });
  } finally {
    server.closeAllConnections();
    server.close();
  }
}

// --- idle CPU -----------------------------------------------------------------------

async function idleCpu(folder) {
  const pages = await startPageServer();
  const home = await makeTempHome({ withDataDirOverride: false });
  const logFolder = path.join(BENCH_BIN_DIR, 'steady-logs');
  mkdirSync(logFolder, { recursive: true });
  try {
    const kind = programKinds(benchBundle(folder, pages.html), pages).find((k) => k.name === 'korvella-builtin');
    const ticks = await withShownProgram(kind, { home, pages, logFolder, name: 'idle' }, async ({ tree }) => {
      await sleep(SETTLE_MS);
      const before = cpuTicks(tree());
      await sleep(IDLE_SECONDS * 1000);
      const byName = {};
      for (const [pid, after] of cpuTicks(tree())) {
        const name = commandOf(pid);
        byName[name] = (byName[name] ?? 0) + after - (before.get(pid) ?? 0);
      }
      return byName;
    });
    const percent = (t) => (100 * t) / TICKS_PER_SECOND / IDLE_SECONDS;
    const total = percent(Object.values(ticks).reduce((a, b) => a + b, 0));
    const parts = Object.entries(ticks)
      .filter(([, t]) => t > 0)
      .sort((a, b) => b[1] - a[1])
      .map(([name, t]) => `${name} ${fixed(percent(t))} %`);
    console.log(`\nIdle CPU of Korvella and its tree, built-in server's page shown, over ${IDLE_SECONDS} s:`);
    const verdict = total <= 0.5 ? 'met' : 'not met';
    const split = parts.length ? `; ${parts.join(', ')}` : '';
    console.log(`${fixed(total)} % of one core (goal ≤ 0.50 %: ${verdict})${split}`);
    const byProcess = Object.fromEntries(Object.entries(ticks).map(([name, t]) => [name, percent(t)]));
    record({ bench: 'idle-cpu', seconds: IDLE_SECONDS, percent: total, by_process: byProcess, goal: 0.5 });
  } finally {
    await pages.close();
    await home.remove();
  }
}

async function main() {
  const chosen = process.argv.slice(2);
  const all = { log: logCopying, download, idle: idleCpu };
  for (const name of chosen) if (!all[name]) throw new Error(`unknown benchmark ${name}: log, download or idle`);
  const folder = await mkdtemp(path.join(os.tmpdir(), 'korvella-bench-'));
  try {
    for (const [name, bench] of Object.entries(all)) {
      if (chosen.length && !chosen.includes(name)) continue;
      const own = path.join(folder, name);
      mkdirSync(own);
      await bench(own);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
