// The native menu bar the shell builds from the program's menu data, read
// back from the model the application exports on the session bus, and the
// platform actions behind its predefined items.
import assert from 'node:assert/strict';
import test from 'node:test';

import { launch, runToEnd, waitFor } from './harness.mjs';
import { IDENTIFIER, launchProgram, waitForServerPage } from './program.mjs';

const OBJECT = `/${IDENTIFIER.replaceAll('.', '/')}`;

async function gdbus(path, method, ...args) {
  const result = await runToEnd('gdbus', ['call', '--session', '--dest', IDENTIFIER, '--object-path', path,
    '--method', method, ...args]);
  if (result.code !== 0) throw new Error(`${method}: ${result.stderr}`);
  return result.stdout;
}

// The exported menu model as a tree: [{title, entries}], each entry
// {label, action, accel} or "---" between sections.
async function menuBar() {
  const text = await gdbus(`${OBJECT}/menus/menubar`, 'org.gtk.Menus.Start', `[${[...Array(32).keys()]}]`);
  const menus = new Map();
  for (const [, group, menu, body] of text.matchAll(/\((?:uint32 )?(\d+), (?:uint32 )?(\d+), \[(.*?)\]\)/g)) {
    const items = [...body.matchAll(/\{([^{}]*)\}/g)].map(([, item]) => {
      const attr = (name) => new RegExp(`'${name}': <'([^']*)'>`).exec(item)?.[1];
      const link = (name) => new RegExp(`'${name}': <\\(uint32 (\\d+), uint32 (\\d+)\\)>`).exec(item);
      const section = link(':section');
      const submenu = link(':submenu');
      return { label: attr('label'), action: attr('action'), accel: attr('accel'),
        section: section && `${section[1]}/${section[2]}`, submenu: submenu && `${submenu[1]}/${submenu[2]}` };
    });
    menus.set(`${group}/${menu}`, items);
  }
  const flatten = (key) => menus.get(key).flatMap((item, i) =>
    item.section ? [...(i ? ['---'] : []), ...flatten(item.section)]
      : [Object.fromEntries(Object.entries({ label: item.label, action: item.action, accel: item.accel })
        .filter(([, v]) => v !== undefined))]);
  return menus.get('0/0').map((item) => ({ title: item.label, entries: flatten(item.submenu) }));
}

async function actionStates(path) {
  const text = await gdbus(path, 'org.gtk.Actions.DescribeAll');
  return Object.fromEntries([...text.matchAll(/'([\w-]+)': \((true|false),/g)].map(([, name, on]) => [name, on === 'true']));
}

const UNAVAILABLE = 'app.menu-unavailable';

test('the menu bar holds the four submenus with their items, separators and Control+R', async () => {
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    assert.deepEqual(await menuBar(), [
      { title: 'Korvella', entries: [
        { label: 'Über Korvella', action: 'app.about' },
        { label: 'Nach Updates suchen …', action: 'app.menu-update' },
        '---',
        { label: 'Verbindung …', action: 'app.menu-verbindung' },
        { label: 'Datenordner im Finder zeigen', action: 'app.menu-daten' },
        { label: 'Protokoll des Servers zeigen', action: 'app.menu-protokoll' },
        '---',
        { label: 'Dienste', action: UNAVAILABLE },
        '---',
        { label: 'Korvella ausblenden', action: UNAVAILABLE },
        { label: 'Andere ausblenden', action: UNAVAILABLE },
        { label: 'Alle einblenden', action: UNAVAILABLE },
        '---',
        { label: 'Korvella beenden', action: 'app.quit' },
      ] },
      { title: 'Bearbeiten', entries: [
        { label: 'Widerrufen', action: 'win.edit-undo', accel: '<Control>z' },
        { label: 'Wiederholen', action: 'win.edit-redo', accel: '<Shift><Control>z' },
        '---',
        { label: 'Ausschneiden', action: 'win.edit-cut', accel: '<Control>x' },
        { label: 'Kopieren', action: 'win.edit-copy', accel: '<Control>c' },
        { label: 'Einsetzen', action: 'win.edit-paste', accel: '<Control>v' },
        { label: 'Alles auswählen', action: 'win.edit-select-all', accel: '<Control>a' },
      ] },
      { title: 'Darstellung', entries: [
        { label: 'Neu laden', action: 'app.menu-neu-laden', accel: '<Control>r' },
        { label: 'Vollbild', action: 'win.fullscreen' },
      ] },
      { title: 'Fenster', entries: [
        { label: 'Im Dock ablegen', action: 'window.minimize' },
        { label: 'Zoomen', action: 'window.toggle-maximized' },
        '---',
        { label: 'Fenster schließen', action: 'window.close' },
      ] },
    ]);
    const app = await actionStates(OBJECT);
    assert.equal(app['menu-unavailable'], false, 'items this platform lacks stand disabled');
    for (const id of ['update', 'verbindung', 'daten', 'protokoll', 'neu-laden']) assert.equal(app[`menu-${id}`], true, id);
    assert.equal(app.quit, true);
    await session.screenshotScreen('menu-bar');
  } finally {
    await session.close();
  }
});

// Full screen and the window items need a window manager, which the test's
// X server does not run.
test('the edit items run the web view\'s editing commands', async () => {
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    const edit = (name) => gdbus(`${OBJECT}/window/1`, 'org.gtk.Actions.Activate', `edit-${name}`, '[]', '{}');
    const field = () => session.driver.executeScript('return document.getElementById("feld").value');
    await session.driver.executeScript(`const feld = document.createElement('input');
      feld.id = 'feld'; feld.value = 'Probe'; document.body.append(feld); feld.focus();`);
    await edit('select-all');
    await edit('cut');
    await waitFor(async () => (await field()) === '', { what: 'the text to be cut' });
    await edit('paste');
    await edit('paste');
    await waitFor(async () => (await field()) === 'ProbeProbe', { what: 'the text to be pasted twice' });
    await edit('undo');
    await waitFor(async () => (await field()) === 'Probe', { what: 'the last paste to be undone' });
  } finally {
    await session.close();
  }
});

test('"Korvella beenden" ends the program through the exit road', async () => {
  const session = await launchProgram();
  try {
    await waitForServerPage(session);
    await gdbus(OBJECT, 'org.gtk.Actions.Activate', 'quit', '[]', '{}');
    await session.waitForExit();
    assert.deepEqual((await session.runEvents()).map(({ event, code }) => [event, code]),
      [['ready', null], ['exit-requested', null], ['exit', 0]]);
  } finally {
    await session.close();
  }
});

test('an item relabelled from another thread keeps its place and its id; a bad accelerator is refused', async () => {
  const probe = { id: 'probe', label: 'Probe', accelerator: 'CmdOrCtrl+Shift+P' };
  const session = await launch({ commands: {
    starten: [{ ok: null }],
    menu: [{ menu: { ...probe, accelerator: 'CmdOrCtrl+Hyper' } }, { menu: probe }],
    relabel: [{ relabel: { id: 'probe', text: 'Neu beschriftet …' } }],
  } });
  try {
    await session.waitForText('Wird gestartet …');
    assert.deepEqual(await session.invoke('menu'), { err: 'invalid accelerator `CmdOrCtrl+Hyper`: unknown key `Hyper`' });
    assert.deepEqual(await session.invoke('menu'), { ok: null });
    const entries = (label) => [{ title: 'Probe', entries: [
      { label, action: 'app.menu-probe', accel: '<Control><Shift>p' }, '---', { label: 'Dienste', action: UNAVAILABLE },
    ] }];
    assert.deepEqual(await menuBar(), entries('Probe'));
    assert.deepEqual(await session.invoke('relabel'), { ok: null });
    await waitFor(async () => (await menuBar())[0].entries[0].label === 'Neu beschriftet …', { what: 'the new label' });
    assert.deepEqual(await menuBar(), entries('Neu beschriftet …'));
    await gdbus(OBJECT, 'org.gtk.Actions.Activate', 'menu-probe', '[]', '{}');
    const event = await waitFor(async () => (await session.calls()).find((c) => c.name === '<menu-event>'),
      { what: 'the menu event' });
    assert.deepEqual(event.args, { id: 'probe' });
  } finally {
    await session.close();
  }
});
