// Helpers for end-to-end tests of the program in its real window, driven by
// WebKitWebDriver. Every session gets a fresh temporary HOME with its own
// XDG folders and KORVELLA_DATA_DIR, so no test touches a real user's files,
// and every process a session starts is ended when it closes.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));

export const SOURCE_DIR = process.env.KORVELLA_SOURCE_DIR ?? path.resolve(here, '../..');
export const BUILD_DIR = process.env.KORVELLA_BUILD_DIR ?? path.join(SOURCE_DIR, 'build');
/** The real program in the assembled bundle. */
export const BUNDLE_PROGRAM = process.env.KORVELLA_BUNDLE_PROGRAM ?? path.join(BUILD_DIR, 'bundle/korvella');
/** The shell with the real start page and a scripted command handler. */
export const TEST_SHELL = process.env.KORVELLA_E2E_SHELL ?? path.join(BUILD_DIR, 'e2e/korvella_e2e_shell');
/** The program built with a version text that is no semantic version. */
export const BAD_VERSION_PROGRAM = process.env.KORVELLA_BAD_VERSION ?? path.join(BUILD_DIR, 'e2e/korvella_bad_version');
export const SCREENSHOT_DIR = path.join(BUILD_DIR, 'e2e-screenshots');
/** The application's name as WebKit automation reports it. */
export const BROWSER_NAME = 'Korvella';

// Keeps the program off the accessibility bus and draws the window with
// cairo, so screenshots of the whole screen show what a person would see.
// HTTPS goes to a closed local port unless a test names its own proxy or
// update service, so the update check of the program never leaves the machine.
export const QUIET_ENV = {
  GTK_A11Y: 'none',
  NO_AT_BRIDGE: '1',
  GSK_RENDERER: 'cairo',
  https_proxy: 'http://127.0.0.1:9',
  HTTPS_PROXY: 'http://127.0.0.1:9',
};

/** A free TCP port on 127.0.0.1. */
export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * A temporary HOME: { root, home, env, file(name), remove() }. env holds HOME,
 * XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and
 * KORVELLA_DATA_DIR (unless withDataDirOverride is false); file(name) is a
 * path inside the temporary root for a test's own files.
 */
export async function makeTempHome({ withDataDirOverride = true } = {}) {
  const root = await mkdtemp(path.join(os.tmpdir(), 'korvella-e2e-'));
  const home = path.join(root, 'home');
  const env = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_STATE_HOME: path.join(home, '.local/state'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  if (withDataDirOverride) env.KORVELLA_DATA_DIR = path.join(root, 'daten');
  for (const dir of [env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_STATE_HOME, env.XDG_CACHE_HOME])
    await mkdir(dir, { recursive: true });
  return {
    root,
    home,
    env,
    file: (name) => path.join(root, name),
    remove: () => rm(root, { recursive: true, force: true }),
  };
}

// --- processes ---------------------------------------------------------------

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return undefined;
  }
}

/** Every living descendant of pid, children first. */
export function descendantsOf(pid) {
  const all = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
  const found = [];
  let frontier = [pid];
  while (frontier.length) {
    const next = all.filter((p) => frontier.includes(parentOf(p)));
    found.push(...next);
    frontier = next;
  }
  return found;
}

/** Every process whose environment holds the entry (e.g. a session's own HOME). */
export function processesWithEnv(entry) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name) && Number(name) !== process.pid)
    .map(Number)
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(entry);
      } catch {
        return false;
      }
    });
}

/** True while the process exists and has not ended (a zombie counts as ended). */
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // already gone
  }
}

/** SIGTERM, up to graceMs of waiting, then SIGKILL, for every pid given. */
export async function endProcesses(pids, graceMs = 5000) {
  for (const pid of pids) signal(pid, 'SIGTERM');
  const deadline = Date.now() + graceMs;
  while (pids.some(isRunning) && Date.now() < deadline) await sleep(50);
  for (const pid of pids.filter(isRunning)) signal(pid, 'SIGKILL');
}

/** Waits until check() is truthy; returns its value, or throws after timeoutMs. */
export async function waitFor(check, { timeoutMs = 20000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(intervalMs);
  }
}

/**
 * Runs a program to its end without the driver (e.g. a second launch):
 * resolves { code, signal, stdout, stderr }.
 */
export function runToEnd(program, args = [], { env = {}, cwd, timeoutMs = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env: { ...process.env, ...QUIET_ENV, ...env }, cwd });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${program} did not end within ${timeoutMs} ms`));
    }, timeoutMs);
    child.on('error', reject);
    child.on('close', (code, signalName) => {
      clearTimeout(timer);
      resolve({ code, signal: signalName, stdout, stderr });
    });
  });
}

// --- the page and the screen ----------------------------------------------------

// WebKitGTK's driver has no input simulation: a click is the element's own
// activation, as the page gets it.
export function click(session, selector) {
  return session.driver.executeScript('document.querySelector(arguments[0]).click()', selector);
}

/** The text the page shows. */
export function pageText(session) {
  return session.driver.executeScript('return document.body ? document.body.innerText : ""');
}

/** The screen's named top-level windows: [{ title, width, height, x, y }]. */
export async function topLevelWindows() {
  const { stdout } = await runToEnd('xwininfo', ['-root', '-children']);
  return [...stdout.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)": .* (\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)]
    .map(([, title, width, height, x, y]) => ({ title, width: +width, height: +height, x: +x, y: +y }));
}

/** Presses keys on the test's X server through press_keys.py, with its arguments. */
export async function pressKeys(...args) {
  const pressed = await runToEnd('python3', [path.join(here, 'press_keys.py'), ...args]);
  if (pressed.code !== 0) throw new Error(`press_keys.py failed: ${pressed.stderr}`);
}

// --- the driver ----------------------------------------------------------------

async function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => socket.end(() => resolve(true)));
    socket.on('error', () => resolve(false));
  });
}

/**
 * Starts WebKitWebDriver on a free port with the given environment (the
 * program it starts inherits it). Resolves { port, url, pid, output(), stop() };
 * output() is what the driver and the program wrote on stdout and stderr.
 */
export async function startDriver({ env }) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const ended = new Promise((resolve) => child.on('close', resolve));
  await waitFor(() => portAnswers(port), { timeoutMs: 10000, what: 'WebKitWebDriver to listen' });
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    pid: child.pid,
    output: () => output,
    async stop() {
      const pids = [...descendantsOf(child.pid), child.pid];
      await endProcesses(pids);
      await ended;
    },
  };
}

// --- one program under the driver ----------------------------------------------

/**
 * Starts the program under WebKitWebDriver with '--automation' and a fresh
 * temporary HOME and opens a WebDriver session on its main window.
 *
 * options:
 *   program   path of the program (default: TEST_SHELL)
 *   args      further arguments after '--automation'
 *   env       extra environment for the program (undefined removes an entry)
 *   commands  for TEST_SHELL: the scripted replies, an object such as
 *             { starten: [{ ok: null }], update_stand: [{ ok: {...} }] }
 *   dataDirOverride  set KORVELLA_DATA_DIR (default true)
 *
 * Resolves a session:
 *   driver              the selenium-webdriver WebDriver
 *   home                the temporary HOME (see makeTempHome)
 *   env                 the environment the program got
 *   runEvents()         the run events so far: [{event, code, pid}]
 *   calls()             TEST_SHELL's command calls so far: [{name, args, ms}]
 *   setCommands(obj)    replaces the scripted replies (read at every call)
 *   pid()               the program's process id (from its first run event)
 *   output()            what the driver and the program wrote on stdout/stderr
 *   invoke(cmd, args)   runs window.__KORVELLA__.invoke in the page:
 *                       resolves {ok: value} or {err: value}
 *   waitForText(text)   waits until the page's text contains it
 *   screenshot(name)    saves the page as SCREENSHOT_DIR/<name>.png
 *   screenshotScreen(name)  saves the whole X screen (window frame and menu bar)
 *   waitForExit()       waits until the program's process has ended
 *   close()             ends the session, the driver and every process they
 *                       started, and removes the temporary HOME
 */
export async function launch(options = {}) {
  const { program = TEST_SHELL, args = [] } = options;
  const run = await prepareRun(options);
  const driverProcess = await startDriver({ env: run.env });
  let driver;
  try {
    driver = await new Builder()
      .usingServer(driverProcess.url)
      .withCapabilities({
        browserName: BROWSER_NAME,
        'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] },
      })
      .build();
  } catch (error) {
    const output = driverProcess.output();
    await driverProcess.stop();
    await run.home.remove();
    throw new Error(`no WebDriver session: ${error.message}\n${output}`);
  }
  return new Session({ ...run, driver, driverProcess });
}

/**
 * Starts the program directly, without the driver and without automation,
 * in a fresh temporary HOME; options as for launch(). Resolves a run with
 * home, env, runEvents(), calls(), setCommands(), pid(), waitForExit(),
 * output() (its stdout and stderr), ended (a promise of {code, signal}) and
 * close() (ends it and everything it started, removes the HOME).
 */
export async function start(options = {}) {
  const { program = TEST_SHELL, args = [], cwd } = options;
  const run = await prepareRun(options);
  const child = spawn(program, args, { env: run.env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const ended = new Promise((resolve) => child.on('close', (code, signalName) => resolve({ code, signal: signalName })));
  return new StartedProgram({ ...run, child, ended, output: () => output });
}

// The temporary HOME and the test files of one run of the program.
async function prepareRun({ env = {}, commands, dataDirOverride = true }) {
  const home = await makeTempHome({ withDataDirOverride: dataDirOverride });
  const runEventsFile = home.file('run-events.jsonl');
  const callsFile = home.file('calls.jsonl');
  const commandsFile = home.file('commands.json');
  await writeFile(commandsFile, JSON.stringify(commands ?? {}));
  const fullEnv = {
    ...process.env,
    ...QUIET_ENV,
    ...home.env,
    KORVELLA_RUN_EVENTS_FOR_TESTING: runEventsFile,
    KORVELLA_TEST_COMMANDS_FOR_TESTING: commandsFile,
    KORVELLA_TEST_CALL_LOG_FOR_TESTING: callsFile,
    ...env,
  };
  // An entry given as undefined is taken out of the environment.
  for (const [name, value] of Object.entries(fullEnv)) if (value === undefined) delete fullEnv[name];
  return { home, env: fullEnv, runEventsFile, callsFile, commandsFile };
}

async function readJsonLines(file) {
  if (!existsSync(file)) return [];
  const text = await readFile(file, 'utf8');
  return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// What every run of the program has: its HOME and its test files.
class Run {
  constructor(fields) {
    Object.assign(this, fields);
    this.closed = false;
  }

  runEvents() {
    return readJsonLines(this.runEventsFile);
  }

  calls() {
    return readJsonLines(this.callsFile);
  }

  setCommands(commands) {
    return writeFile(this.commandsFile, JSON.stringify(commands));
  }

  async pid() {
    const events = await waitFor(async () => (await this.runEvents()).length && this.runEvents(), {
      what: 'the first run event',
    });
    return events[0].pid;
  }

  async waitForExit({ timeoutMs = 20000 } = {}) {
    const pid = await this.pid();
    await waitFor(() => !isRunning(pid), { timeoutMs, what: `process ${pid} to end` });
  }

  async screenshotScreen(name) {
    await mkdir(SCREENSHOT_DIR, { recursive: true });
    const file = path.join(SCREENSHOT_DIR, `${name}-screen.png`);
    const result = await runToEnd('import', ['-window', 'root', file]);
    if (result.code !== 0) throw new Error(`import failed: ${result.stderr}`);
    return file;
  }

  // Ends what is left of the run: the program, everything it started (found
  // by its HOME), and removes the HOME.
  async cleanUp() {
    const pid = (await this.runEvents())[0]?.pid;
    if (pid && isRunning(pid)) await endProcesses([...descendantsOf(pid), pid]);
    const left = processesWithEnv(`HOME=${this.home.home}`).filter(isRunning);
    if (left.length) await endProcesses(left);
    await this.home.remove();
  }
}

class StartedProgram extends Run {
  async close() {
    if (this.closed) return;
    this.closed = true;
    if (isRunning(this.child.pid)) await endProcesses([...descendantsOf(this.child.pid), this.child.pid]);
    await this.ended;
    await this.cleanUp();
  }
}

class Session extends Run {
  output() {
    return this.driverProcess.output();
  }

  /** Resolves {ok: value} or {err: value}: what the page's promise gave. */
  invoke(cmd, args) {
    return this.driver.executeAsyncScript(
      `const [cmd, args, done] = arguments;
       if (!window.__KORVELLA__) { done({ err: 'no bridge in this page' }); return; }
       window.__KORVELLA__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
      cmd,
      args,
    );
  }

  waitForText(text, { timeoutMs = 20000 } = {}) {
    return waitFor(
      async () => {
        // A page that unloads while the script runs (the window moving on)
        // answers with an error; that only means "not there yet".
        const body = await this.driver
          .executeScript('return document.body ? document.body.innerText : ""')
          .catch(() => '');
        return body.includes(text);
      },
      { timeoutMs, what: `the text "${text}" in the page` },
    );
  }

  async screenshot(name) {
    await mkdir(SCREENSHOT_DIR, { recursive: true });
    const file = path.join(SCREENSHOT_DIR, `${name}.png`);
    await writeFile(file, await this.driver.takeScreenshot(), 'base64');
    return file;
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    try {
      await Promise.race([this.driver.quit(), sleep(10000)]);
    } catch {
      // the program may already have ended
    }
    await this.driverProcess.stop();
    await this.cleanUp();
  }
}
