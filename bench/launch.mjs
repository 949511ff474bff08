// The launch benchmark: time from exec until the shown page's load event,
// and PSS of the whole process tree two seconds later, for the minimal
// program (directly and in the two-page form), Korvella with a server named
// in its connection file and with its built-in server, and node alone up to
// the built-in server's ready line. Runs are interleaved; every figure is
// also a ratio to the minimal program's. See the README's "Benchmarks".
import { mkdirSync, rmSync } from 'node:fs';
import { mkdtemp } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

import { makeTempHome } from '../tests/e2e/harness.mjs';
import {
  BENCH_BIN_DIR,
  commandOf,
  fixed,
  median,
  memoryOf,
  printTable,
  record,
  setting,
  sleep,
  spread,
} from './common.mjs';
import { SETTLE_MS, benchBundle, programKinds, startPageServer, withShownProgram } from './runs.mjs';

const RUNS = setting('BENCH_RUNS', 7);
const WARM_UP = process.env.BENCH_WARM_UP === '0' ? 0 : 1;
const ATTEMPTS = 3;

// One start: the time to the load, and the tree's memory two seconds later.
// A start that fails is tried again (on a shared machine another program may
// take the built-in server's port at the wrong moment), but not forever.
async function runOnce(kind, run) {
  for (let attempt = 1; ; attempt += 1) {
    const name = attempt === 1 ? run.name : `${run.name}-${attempt}`;
    try {
      return await withShownProgram(kind, { ...run, name }, async ({ ms, tree }) => {
        await sleep(SETTLE_MS);
        const pids = tree();
        return { ms, ...memoryOf(pids), processes: pids.map(commandOf) };
      });
    } catch (error) {
      if (attempt === ATTEMPTS) throw error;
      process.stderr.write(`${error.message}; trying again\n`);
    }
  }
}

// --- the table --------------------------------------------------------------------

// Medians, minimum and maximum of a program's runs, and ratios to the
// medians of the base (the minimal program; itself when none is given).
function summarise(kind, runs, base = null) {
  const ms = spread(runs.map((r) => r.ms));
  const pss = spread(runs.map((r) => r.pss));
  const baseMs = base ? base.ms.median : ms.median;
  return {
    kind,
    ms,
    pss,
    uss: spread(runs.map((r) => r.uss)),
    processes: median(runs.map((r) => r.processes.length)),
    ratio: { median: ms.median / baseMs, min: ms.min / baseMs, max: ms.max / baseMs },
    pssRatio: pss.median / (base ? base.pss.median : pss.median),
    // How many processes of each command the last run had.
    counts: runs.at(-1).processes.reduce((counts, name) => ({ ...counts, [name]: (counts[name] ?? 0) + 1 }), {}),
  };
}

function printResults(summaries) {
  const header = ['program', 'time ms', '× minimal', 'min ×', 'max ×', 'PSS MB', '× minimal', 'USS MB', 'processes'];
  const rows = [header];
  for (const s of summaries) {
    rows.push([
      s.kind.label,
      fixed(s.ms.median, 0),
      fixed(s.ratio.median),
      fixed(s.ratio.min),
      fixed(s.ratio.max),
      fixed(s.pss.median, 0),
      fixed(s.pssRatio),
      fixed(s.uss.median, 0),
      s.processes,
    ]);
  }
  printTable(rows);
}

// The goals of the tuning, from the medians above.
function printGoals(by) {
  const direct = by.minimal;
  const twoPage = by['minimal-two-page'];
  const remote = by['korvella-remote'];
  const builtin = by['korvella-builtin'];
  const node = by.node;
  const goals = [
    ['remote: PSS ≤ 1.05 × two-page minimal', remote.pss.median / twoPage.pss.median, 1.05],
    ['remote: time ≤ 1.00 × two-page minimal', remote.ms.median / twoPage.ms.median, 1.0],
    ['remote: time ≤ 1.10 × direct minimal (moonshot)', remote.ms.median / direct.ms.median, 1.1],
    [
      'built-in: time ≤ remote + node + 150 ms',
      builtin.ms.median / (remote.ms.median + node.ms.median + 150),
      1.0,
    ],
    ['built-in: PSS ≤ remote + node', builtin.pss.median / (remote.pss.median + node.pss.median), 1.0],
  ];
  console.log('\nGoals (measured / allowed, met at ≤ 1.00):');
  printTable([
    ['goal', 'ratio', ''],
    ...goals.map(([what, value, limit]) => [what, fixed(value / limit), value / limit <= 1 ? 'met' : 'not met']),
  ]);
}

async function main() {
  const folder = await mkdtemp(path.join(os.tmpdir(), 'korvella-bench-'));
  const logFolder = path.join(BENCH_BIN_DIR, 'launch-logs');
  rmSync(logFolder, { recursive: true, force: true });
  mkdirSync(logFolder, { recursive: true });
  const pages = await startPageServer();
  const homes = [];
  try {
    const bundle = benchBundle(folder, pages.html);
    const kinds = programKinds(bundle, pages);
    // One HOME per program, kept over its runs: the warm-up run leaves the
    // profile a user's second start would find.
    for (const kind of kinds) {
      kind.home = await makeTempHome({ withDataDirOverride: false });
      kind.runs = [];
      homes.push(kind.home);
    }
    console.log(
      `Launch: ${RUNS} interleaved runs of each (after ${WARM_UP} warm-up round), ` +
        `exec to the page's load event, PSS of the process tree ${SETTLE_MS / 1000} s later`,
    );
    for (let round = 1 - WARM_UP; round <= RUNS; round += 1) {
      // The order turns every round, so no program always follows the same one.
      const order = kinds.map((_, i) => kinds[(i + round) % kinds.length]);
      for (const kind of order) {
        const result = await runOnce(kind, { home: kind.home, pages, logFolder, name: `${kind.name}-${round}` });
        if (round > 0) kind.runs.push(result);
      }
      process.stderr.write(round > 0 ? `round ${round}/${RUNS}\n` : 'warm-up round done\n');
    }
    const base = summarise(kinds[0], kinds[0].runs);
    const summaries = kinds.map((kind) => summarise(kind, kind.runs, base));
    console.log('');
    printResults(summaries);
    const by = Object.fromEntries(summaries.map((s) => [s.kind.name, s]));
    printGoals(by);
    for (const s of summaries) {
      record({
        bench: 'launch',
        name: s.kind.name,
        runs: RUNS,
        time_ms: s.ms,
        time_ratio: s.ratio,
        pss_mb: s.pss,
        pss_ratio: s.pssRatio,
        uss_mb: s.uss,
        processes: s.counts,
      });
    }
  } finally {
    await pages.close();
    for (const home of homes) await home.remove();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
