// What the benchmarks share: where the programs are, a display and a session
// bus of their own for every run, the process tree of a run and its memory
// and CPU, figures, and the results file.
import { spawn, execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { QUIET_ENV, descendantsOf, endProcesses, isRunning, processesWithEnv } from '../tests/e2e/harness.mjs';

export { endProcesses, isRunning, sleep };

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = path.resolve(here, '..');
export const BUILD_DIR = process.env.KORVELLA_BUILD_DIR ?? path.join(SOURCE_DIR, 'build');
export const BUNDLE_DIR = path.join(BUILD_DIR, 'bundle');
export const BENCH_BIN_DIR = path.join(BUILD_DIR, 'bench');
export const RESULTS_FILE = path.join(BENCH_BIN_DIR, 'results.jsonl');
const SESSION_BUS_CONF = path.join(SOURCE_DIR, 'tests/e2e/session-bus.conf');

/** A whole number from the environment, or the fallback. */
export function setting(name, fallback) {
  const value = Number.parseInt(process.env[name] ?? '', 10);
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

export const now = () => performance.now();

// --- a display and a session bus for one run ----------------------------------

// Resolves the first line the child writes on the given stream.
function firstLine(stream, what) {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (d) => {
      text += d;
      const end = text.indexOf('\n');
      if (end >= 0) resolve(text.slice(0, end).trim());
    });
    stream.on('end', () => reject(new Error(`${what} ended without a word`)));
  });
}

async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await firstLine(child.stdio[3], 'Xvfb');
  return { child, display: `:${display}` };
}

async function startBus() {
  const child = spawn('dbus-daemon', [`--config-file=${SESSION_BUS_CONF}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return { child, address: await firstLine(child.stdout, 'dbus-daemon') };
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await ended;
}

/**
 * An X display and a session bus of its own (the program is a single
 * instance per bus): { env, stop() }. env is the environment of a program on
 * them, with the temporary HOME's folders, the tests' settings (no
 * accessibility bus, HTTPS to a closed local port) and the run's mark.
 */
export async function startSession(home, mark) {
  const started = await Promise.allSettled([startXvfb(), startBus()]);
  const [x, bus] = started.map((s) => s.value);
  const stop = async () => {
    if (bus) await stopChild(bus.child);
    if (x) await stopChild(x.child);
  };
  const failed = started.find((s) => s.status === 'rejected');
  if (failed) {
    await stop();
    throw failed.reason;
  }
  // The tests draw with cairo for their screenshots; a start is measured
  // with the renderer GTK picks on this machine.
  const quiet = { ...QUIET_ENV };
  delete quiet.GSK_RENDERER;
  const env = {
    ...process.env,
    ...quiet,
    ...home.env,
    DISPLAY: x.display,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    BENCH_RUN: mark,
  };
  delete env.WAYLAND_DISPLAY;
  return { env, stop };
}

// --- the process tree of a run --------------------------------------------------

/**
 * The program and everything it started: its descendants, and whatever
 * carries the run's mark in its environment (a sandboxed web process may be
 * handed to another parent).
 */
export function processTree(pid, mark) {
  const found = new Set([pid, ...descendantsOf(pid), ...processesWithEnv(`BENCH_RUN=${mark}`)]);
  return [...found].filter(isRunning);
}

function field(text, name) {
  const match = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text);
  return match ? Number(match[1]) : 0;
}

/** PSS and USS (private pages) of the processes, summed, in MB (10^6 bytes). */
export function memoryOf(pids) {
  let pss = 0;
  let uss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += field(rollup, 'Pss');
      uss += field(rollup, 'Private_Clean') + field(rollup, 'Private_Dirty');
    } catch {
      // ended meanwhile
    }
  }
  return { pss: (pss * 1024) / 1e6, uss: (uss * 1024) / 1e6 };
}

export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

/** utime + stime of each process, in clock ticks: Map pid -> ticks. */
export function cpuTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks.set(pid, Number(fields[11]) + Number(fields[12]));
    } catch {
      // ended meanwhile
    }
  }
  return ticks;
}

export const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// --- figures ------------------------------------------------------------------

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** { median, min, max } of the values. */
export function spread(values) {
  return { median: median(values), min: Math.min(...values), max: Math.max(...values) };
}

export const fixed = (value, digits = 2) => value.toFixed(digits);

/** A table with a header row: columns padded, numbers to the right. */
export function printTable(rows) {
  const widths = rows[0].map((_, c) => Math.max(...rows.map((row) => String(row[c]).length)));
  for (const row of rows) {
    const cells = row.map((cell, c) => {
      const text = String(cell);
      return c === 0 ? text.padEnd(widths[c]) : text.padStart(widths[c]);
    });
    console.log(cells.join('  ').trimEnd());
  }
}

// --- the results file -----------------------------------------------------------

function commit() {
  try {
    const head = execFileSync('git', ['-C', SOURCE_DIR, 'rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
    const dirty = execFileSync('git', ['-C', SOURCE_DIR, 'status', '--porcelain', '--untracked-files=no'], {
      encoding: 'utf8',
    }).trim();
    return dirty ? `${head}+` : head;
  } catch {
    return 'unknown';
  }
}

const RUN_STAMP = { at: new Date().toISOString(), commit: commit() };

/** Appends one measurement as a JSON line to build/bench/results.jsonl. */
export function record(measurement) {
  mkdirSync(path.dirname(RESULTS_FILE), { recursive: true });
  const rounded = (_, value) => (typeof value === 'number' ? Number(value.toFixed(3)) : value);
  appendFileSync(RESULTS_FILE, JSON.stringify({ ...RUN_STAMP, ...measurement }, rounded) + '\n');
}
