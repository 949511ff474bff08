// The start page in the real window: its views, colours, layout and policy,
// with the page commands answered by the test shell's scripted handler.
import assert from 'node:assert/strict';
import test from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { isDeepStrictEqual } from 'node:util';

import { click, launch, waitFor } from './harness.mjs';
import { START_PAGE } from './program.mjs';

const COLOURS = {
  hell: {
    accent: '#2858ea', fg: '#16181d', muted: '#5c6270', bg: '#f4f5f8',
    surface: '#ffffff', line: '#dde0e7', bad: '#b42318',
  },
  dunkel: {
    accent: '#2858ea', fg: '#eceef3', muted: '#a3a9b6', bg: '#14161b',
    surface: '#1d2027', line: '#2f343e', bad: '#f0857a',
  },
};
// The system's colour scheme, as GTK passes it on to the web view.
const THEME_ENV = { hell: {}, dunkel: { GTK_THEME: 'Adwaita:dark' } };

function rgb(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

// The shell's encoding of an error text in the fragment: every byte but the
// unreserved ones as an upper-case escape.
function percentEncode(text) {
  return [...Buffer.from(text, 'utf8')]
    .map((b) => (/[A-Za-z0-9\-._~]/.test(String.fromCharCode(b)) ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, '0')}`))
    .join('');
}

// What the page displays: the status line's text (null when hidden), the
// error card's text (null when hidden) and whether the other cards show.
const VIEW = `
  const shown = (id) => {
    const e = document.getElementById(id);
    return !!e && getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;
  };
  return {
    status: shown('status') ? document.getElementById('status').textContent : null,
    fehler: shown('fehler') ? document.getElementById('fehler-text').textContent : null,
    update: shown('update'),
    verbindung: shown('verbindung'),
  };`;

const STARTING = { status: 'Wird gestartet …', fehler: null, update: false, verbindung: false };

function view(session) {
  return session.driver.executeScript(VIEW);
}

// Waits until read() gives the expected value; on a timeout says what it gave.
async function waitForEqual(read, expected, what) {
  let last;
  try {
    await waitFor(async () => {
      last = await read().catch(() => undefined);
      return isDeepStrictEqual(last, expected);
    }, { timeoutMs: 10000, what });
  } catch (error) {
    throw new Error(`${error.message}; the page shows ${JSON.stringify(last)}`);
  }
}

function waitForView(session, expected) {
  return waitForEqual(() => view(session), expected, `the view ${JSON.stringify(expected)}`);
}

// Moves the window to the start page with a fragment, as the shell does
// while the page is shown, and waits until a new document stands.
async function moveTo(session, fragment) {
  await session.driver.executeScript('window.kvAlt = true');
  await session.driver.get(`${START_PAGE}#${fragment}`);
  await waitFor(
    () =>
      session.driver
        .executeScript('return window.kvAlt === undefined && document.readyState === "complete"')
        .catch(() => false),
    { timeoutMs: 10000, what: `a new load of #${fragment}` },
  );
}

async function callsNamed(session, name) {
  return (await session.calls()).filter((call) => call.name === name);
}

function startSession(commands, theme = 'hell') {
  return launch({ commands, env: THEME_ENV[theme] });
}

test('without a fragment the page shows logo, heading and "Wird gestartet …" in a 460px column and starts', async () => {
  const session = await startSession({ starten: [{ ok: null }] });
  try {
    await waitForView(session, STARTING);
    const page = await session.driver.executeScript(`
      const logo = document.querySelector('img.mark');
      const h1 = document.querySelector('h1');
      return {
        logo: [logo.complete, logo.naturalWidth > 0, logo.getBoundingClientRect().width, logo.getBoundingClientRect().height],
        heading: h1.textContent,
        accent: h1.querySelector('span').textContent,
        column: document.querySelector('main').getBoundingClientRect().width,
      };`);
    assert.deepEqual(page, { logo: [true, true, 88, 88], heading: 'Korvella', accent: 'vella', column: 460 });
    assert.equal((await callsNamed(session, 'starten')).length, 1);

    // A narrower viewport: the same page in frames of 300 and 600 pixels.
    const columns = await session.driver.executeAsyncScript(`
      const done = arguments[0];
      const widthIn = (px) => new Promise((resolve) => {
        const frame = document.createElement('iframe');
        frame.style.border = '0';
        frame.style.width = px + 'px';
        frame.style.height = '400px';
        frame.onload = () => resolve(frame.contentDocument.querySelector('main').getBoundingClientRect().width);
        frame.src = 'index.html#fehler';
        document.body.append(frame);
      });
      Promise.all([widthIn(300), widthIn(600)]).then(done);`);
    assert.deepEqual(columns, [268, 460]);
  } finally {
    await session.close();
  }
});

test('the policy refuses inline script, inline style and style attributes but loads data images', async () => {
  const session = await startSession({ starten: [{ ok: null }] });
  try {
    await waitForView(session, STARTING);
    const result = await session.driver.executeAsyncScript(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const script = document.createElement('script');
      script.textContent = 'window.kvInline = 1;';
      document.body.append(script);
      const style = document.createElement('style');
      style.textContent = 'body { background-color: rgb(1, 2, 3) !important; }';
      document.head.append(style);
      const status = document.getElementById('status');
      status.setAttribute('style', 'color: rgb(1, 2, 3) !important');
      const image = new Image();
      image.onload = image.onerror = () => setTimeout(() => done({
        inline: window.kvInline ?? null,
        background: getComputedStyle(document.body).backgroundColor,
        status: getComputedStyle(status).color,
        image: image.naturalWidth,
        violations,
      }), 200);
      image.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
      document.body.append(image);`);
    assert.equal(result.inline, null);
    assert.equal(result.background, rgb(COLOURS.hell.bg));
    assert.equal(result.status, rgb(COLOURS.hell.muted));
    assert.equal(result.image, 1);
    assert.ok(result.violations.some((d) => d.startsWith('script-src')), result.violations.join());
    assert.equal(result.violations.filter((d) => d.startsWith('style-src')).length, 2, result.violations.join());
  } finally {
    await session.close();
  }
});

for (const theme of ['hell', 'dunkel']) {
  test(`the colours follow the table in the ${theme} scheme`, async () => {
    const session = await startSession({ starten: [{ ok: null }] }, theme);
    try {
      await waitForView(session, STARTING);
      const colours = await session.driver.executeScript(`
        for (const id of ['fehler', 'update', 'verbindung', 'update-balken', 'verbindung-fehler']) document.getElementById(id).hidden = false;
        const css = (selector) => getComputedStyle(document.querySelector(selector));
        return {
          text: css('body').color,
          page: css('body').backgroundColor,
          status: css('#status').color,
          heading: css('h1 span').color,
          card: css('#update').backgroundColor,
          cardBorder: css('#update').borderTopColor,
          errorBorder: css('#fehler').borderTopColor,
          errorText: css('#verbindung-fehler').color,
          pre: css('#fehler-text').color,
          choice: css('.wahl span').color,
          choiceTitle: css('.wahl b').color,
          field: [css('#adresse').backgroundColor, css('#adresse').borderTopColor, css('#adresse').color],
          button: [css('#nochmal').backgroundColor, css('#nochmal').color],
          bar: css('#update-balken').accentColor,
        };`);
      const c = COLOURS[theme];
      assert.deepEqual(colours, {
        text: rgb(c.fg),
        page: rgb(c.bg),
        status: rgb(c.muted),
        heading: rgb(c.accent),
        card: rgb(c.surface),
        cardBorder: rgb(c.line),
        errorBorder: rgb(c.bad),
        errorText: rgb(c.bad),
        pre: rgb(c.muted),
        choice: rgb(c.muted),
        choiceTitle: rgb(c.fg),
        field: [rgb(c.bg), rgb(c.line), rgb(c.fg)],
        button: [rgb(c.accent), 'rgb(255, 255, 255)'],
        bar: rgb(c.accent),
      });
    } finally {
      await session.close();
    }
  });
}

test('an error text from the fragment keeps its spaces and line breaks, wraps and scrolls past 180px', async () => {
  const session = await startSession({ starten: [{ ok: null }] });
  try {
    await waitForView(session, STARTING);
    await moveTo(session, `fehler=${percentEncode('Der Server hat sich beendet.')}`);
    await waitForView(session, { status: null, fehler: 'Der Server hat sich beendet.', update: false, verbindung: false });

    const long = `Der Server hat sich beendet (Code 1).\n\n${'Fehler: '.repeat(60)}\n${Array.from({ length: 30 }, (_, i) => `Zeile ${i + 1}`).join('\n')}`;
    await moveTo(session, `fehler=${percentEncode(long)}`);
    await waitForView(session, { status: null, fehler: long, update: false, verbindung: false });
    const block = await session.driver.executeScript(`
      const pre = document.getElementById('fehler-text');
      return { height: pre.getBoundingClientRect().height, scroll: pre.scrollHeight, width: pre.scrollWidth, client: pre.clientWidth,
               scrollable: getComputedStyle(pre).overflowY, whiteSpace: getComputedStyle(pre).whiteSpace };`);
    assert.equal(block.height, 180);
    assert.ok(block.scroll > 400, `scroll height ${block.scroll}`);
    assert.ok(block.width <= block.client, `the long line wraps (${block.width} > ${block.client})`);
    assert.equal(block.scrollable, 'auto');
    assert.equal(block.whiteSpace, 'pre-wrap');

    // kvFehler shows markup as text.
    await session.driver.executeScript('window.kvFehler("<b>fett</b>")');
    assert.deepEqual(
      await session.driver.executeScript('const p = document.getElementById("fehler-text"); return [p.textContent, p.children.length]'),
      ['<b>fett</b>', 0],
    );
    assert.equal((await callsNamed(session, 'starten')).length, 1, 'only the load without a fragment started');
  } finally {
    await session.close();
  }
});

test('the fragment decides the view: fehler before verbindung before update, anything else starts', async () => {
  const session = await startSession({ starten: [{ ok: null }], verbindung: [{ ok: { server: null } }] });
  try {
    await waitForView(session, STARTING);
    const error = (text) => ({ status: null, fehler: text, update: false, verbindung: false });
    const cases = [
      ['fehler', error(''), 0],
      ['', STARTING, 1],
      ['update&fehler=b', error('b'), 0],
      ['fehler=erst&fehler=zweit', error('erst'), 0],
      ['fehler=x+y%2Bz%0A%C3%A4%FF', error('x y+z\nä\uFFFD'), 0],
      ['update&verbindung', { status: '', fehler: null, update: false, verbindung: true }, 0],
      ['unbekannt=1', STARTING, 1],
      ['fehler', error(''), 0],
      ['FEHLER=1', STARTING, 1],
    ];
    for (const [fragment, expected, starts] of cases) {
      const before = (await callsNamed(session, 'starten')).length;
      await moveTo(session, fragment);
      await waitForView(session, expected);
      await sleep(200);
      assert.equal((await callsNamed(session, 'starten')).length - before, starts, `starten calls for #${fragment}`);
    }
  } finally {
    await session.close();
  }
});

test('a rejected start shows the error card, "Erneut versuchen" starts again, and every new error shows', async () => {
  const session = await startSession({
    starten: [{ err: 'Der Server fehlt.' }, { ok: null }],
    verbindung: [{ ok: { server: null } }],
  });
  try {
    await waitForView(session, { status: null, fehler: 'Der Server fehlt.', update: false, verbindung: false });
    await click(session, '#nochmal');
    await waitForView(session, STARTING);
    assert.equal((await callsNamed(session, 'starten')).length, 2);

    // The same failure twice in a row, each after a retry.
    const fragment = `fehler=${percentEncode('Der Server hat sich beendet.')}`;
    for (let round = 0; round < 2; round++) {
      await moveTo(session, fragment);
      await waitForView(session, { status: null, fehler: 'Der Server hat sich beendet.', update: false, verbindung: false });
      await click(session, '#nochmal');
      await waitForView(session, STARTING);
    }
    await moveTo(session, 'verbindung');
    await waitForView(session, { status: '', fehler: null, update: false, verbindung: true });
    assert.equal((await callsNamed(session, 'starten')).length, 4);
  } finally {
    await session.close();
  }
});

test('the connection form shows the stored choice and sends the new one', async () => {
  const session = await startSession({ starten: [{ ok: null }], verbindung: [{ ok: { server: null } }], verbinden: [{ ok: null }] });
  const form = () =>
    session.driver.executeScript(`
      const f = document.getElementById('verbindung');
      const a = document.getElementById('adresse');
      return { art: f.elements.art.value, adresse: a.value, disabled: a.disabled, focused: document.activeElement === a };`);
  const showForm = { status: '', fehler: null, update: false, verbindung: true };
  try {
    await waitForView(session, STARTING);
    for (const [fragment, server, expected] of [
      ['verbindung', null, { art: 'lokal', adresse: '', disabled: true, focused: false }],
      ['verbindung=1', '', { art: 'lokal', adresse: '', disabled: true, focused: false }],
      ['verbindung=2', 'https://korvella.beispiel.de', { art: 'server', adresse: 'https://korvella.beispiel.de', disabled: false, focused: false }],
    ]) {
      await session.setCommands({ starten: [{ ok: null }], verbindung: [{ ok: { server } }], verbinden: [{ ok: null }] });
      await moveTo(session, fragment);
      await waitForView(session, showForm);
      assert.deepEqual(await form(), expected, `reply ${JSON.stringify(server)}`);
    }
    const statusHeight = await session.driver.executeScript('return document.getElementById("status").getBoundingClientRect().height');
    assert.equal(statusHeight, 22.5, 'the empty status line keeps one line of height');

    await click(session, 'input[name=art][value=lokal]');
    assert.deepEqual(await form(), { art: 'lokal', adresse: 'https://korvella.beispiel.de', disabled: true, focused: false });
    await click(session, 'input[name=art][value=server]');
    assert.deepEqual(await form(), { art: 'server', adresse: 'https://korvella.beispiel.de', disabled: false, focused: true });

    const submit = async (art, address) => {
      await click(session, `input[name=art][value=${art}]`);
      await session.driver.executeScript('document.getElementById("adresse").value = arguments[0]', address);
      const before = (await callsNamed(session, 'verbinden')).length;
      await click(session, '#verbindung button[type=submit]');
      await sleep(300);
      const after = await callsNamed(session, 'verbinden');
      return after.length > before ? after.at(-1).args : undefined;
    };
    const status = () => session.driver.executeScript('return document.getElementById("status").textContent');

    assert.deepEqual(await submit('server', '  https://firma.beispiel.de  '), { server: 'https://firma.beispiel.de' });
    assert.equal(await status(), 'Verbinde …');
    assert.deepEqual(await submit('server', ''), { server: '' });
    assert.equal(await status(), 'Wird gestartet …');
    assert.deepEqual(await submit('lokal', 'https://firma.beispiel.de'), { server: null });
    assert.equal(await status(), 'Wird gestartet …');
    assert.equal(await submit('server', 'kein url'), undefined, 'an invalid address is not submitted');
    assert.equal(await session.driver.executeScript('return document.location.href'), `${START_PAGE}#verbindung=2`);

    // A rejection shows under the form; the next submission hides it first.
    const message = 'Bitte eine Adresse mit https:// angeben.';
    await session.setCommands({ verbinden: [{ err: message }] });
    assert.deepEqual(await submit('server', 'http://firma.beispiel.de'), { server: 'http://firma.beispiel.de' });
    const shownError = () =>
      session.driver.executeScript('const p = document.getElementById("verbindung-fehler"); return p.hidden ? null : p.textContent');
    assert.equal(await shownError(), message);
    assert.equal(await status(), 'Verbinde …');
    await view(session).then((v) => assert.deepEqual(v, { ...showForm, status: 'Verbinde …' }));
    await session.driver.executeScript('document.getElementById("adresse").value = "https://firma.beispiel.de"');
    await session.setCommands({ verbinden: [{ ok: null }] });
    await click(session, '#verbindung button[type=submit]');
    await waitFor(async () => (await shownError()) === null, { what: 'the message to go' });
  } finally {
    await session.close();
  }
});

const stand = (phase, version = '2.0.0', prozent = null, text = `Phase ${phase}`) => ({ ok: { phase, version, prozent, text } });

const UPDATE_CARD = `
  const card = document.getElementById('update');
  const bar = document.getElementById('update-balken');
  const shown = (e) => !e.hidden && e.getClientRects().length > 0;
  return {
    title: document.getElementById('update-titel').textContent,
    text: document.getElementById('update-text').textContent,
    bad: card.classList.contains('bad'),
    bar: shown(bar) ? (bar.matches(':indeterminate') ? 'unbestimmt' : bar.value) : null,
    value: bar.hasAttribute('value') ? bar.value : null,
    zurueck: shown(document.getElementById('zurueck')),
  };`;

test('the update view polls 300 ms after each reply through the phases and stops at "fehler"', async () => {
  const session = await startSession({ starten: [{ ok: null }], update_stand: [stand('sichern', '2.0.0', null, 'Daten werden gesichert …')] });
  const card = () => session.driver.executeScript(UPDATE_CARD);
  const waitForCard = (expected) => waitForEqual(card, expected, `the card ${JSON.stringify(expected)}`);
  const updateView = { status: null, fehler: null, update: true, verbindung: false };
  try {
    await waitForView(session, STARTING);
    await moveTo(session, 'update');
    await waitForView(session, updateView);
    await waitForCard({ title: 'Update auf Korvella 2.0.0', text: 'Daten werden gesichert …', bad: false, bar: null, value: null, zurueck: false });

    const steps = [
      [stand('laden', '2.0.0', null), { title: 'Update auf Korvella 2.0.0', text: 'Phase laden', bad: false, bar: 'unbestimmt', value: null, zurueck: false }],
      [stand('laden', '2.0.0', 0), { title: 'Update auf Korvella 2.0.0', text: 'Phase laden', bad: false, bar: 0, value: 0, zurueck: false }],
      [stand('laden', '2.0.0', 42), { title: 'Update auf Korvella 2.0.0', text: 'Phase laden', bad: false, bar: 42, value: 42, zurueck: false }],
      [stand('installieren', '', 100), { title: 'Update', text: 'Phase installieren', bad: false, bar: null, value: 100, zurueck: false }],
      [stand('neustart', '2.0.0', null), { title: 'Update auf Korvella 2.0.0', text: 'Phase neustart', bad: false, bar: null, value: null, zurueck: false }],
    ];
    for (const [reply, expected] of steps) {
      await session.setCommands({ starten: [{ ok: null }], update_stand: [reply] });
      await waitForCard(expected);
      await waitForView(session, updateView);
    }

    await session.setCommands({ starten: [{ ok: null }], update_stand: [stand('fehler', '2.0.0', 50, 'Die Signatur passt nicht.')] });
    await waitForCard({ title: 'Update auf Korvella 2.0.0', text: 'Die Signatur passt nicht.', bad: true, bar: null, value: 50, zurueck: true });
    const polls = await callsNamed(session, 'update_stand');
    await sleep(1000);
    assert.equal((await callsNamed(session, 'update_stand')).length, polls.length, 'no poll after "fehler"');
    assert.ok(polls.length >= steps.length + 2);
    const gaps = polls.slice(1).map((call, i) => call.ms - polls[i].ms);
    assert.ok(gaps.every((gap) => gap >= 295), `the polls follow each other after 300 ms: ${gaps}`);

    const starts = (await callsNamed(session, 'starten')).length;
    await click(session, '#zurueck');
    await waitForView(session, STARTING);
    assert.equal((await callsNamed(session, 'starten')).length, starts + 1);
  } finally {
    await session.close();
  }
});

test('a rejected update status ends the view with its text; phase "ruhe" starts and keeps the card', async () => {
  const session = await startSession({ starten: [{ ok: null }] });
  try {
    await waitForView(session, STARTING);
    // The shell's own rejection for a command without a handler.
    const rejection = await session.invoke('update_stand');
    assert.ok(rejection.err !== undefined);
    const asked = (await callsNamed(session, 'update_stand')).length;
    await moveTo(session, 'update');
    await waitForView(session, { status: null, fehler: null, update: true, verbindung: false });
    await waitFor(async () => (await session.driver.executeScript(UPDATE_CARD)).zurueck, { what: 'the button back' });
    assert.deepEqual(await session.driver.executeScript(UPDATE_CARD), {
      title: 'Update', text: String(rejection.err), bad: true, bar: null, value: null, zurueck: true,
    });
    await sleep(700);
    assert.equal((await callsNamed(session, 'update_stand')).length, asked + 1, 'one call from the page');

    await session.setCommands({ starten: [{ ok: null }], update_stand: [stand('ruhe', '', null, '')] });
    const starts = (await callsNamed(session, 'starten')).length;
    await moveTo(session, 'update=1');
    await waitForView(session, { ...STARTING, update: true });
    await sleep(700);
    assert.equal((await callsNamed(session, 'update_stand')).length, asked + 2, 'no poll after "ruhe"');
    assert.equal((await callsNamed(session, 'starten')).length, starts + 1);
  } finally {
    await session.close();
  }
});

// Waits until the page has painted what its document now holds.
async function screenshot(session, name) {
  await session.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))');
  await sleep(300);
  return session.screenshot(name);
}

// Every view once in each scheme, saved for a person to look at.
for (const theme of ['hell', 'dunkel']) {
  test(`screenshots of every view in the ${theme} scheme`, async () => {
    const session = await startSession({
      starten: [{ ok: null }],
      verbindung: [{ ok: { server: 'https://korvella.meine-firma.de' } }],
      verbinden: [{ err: 'Bitte eine Adresse mit https:// angeben.' }],
      update_stand: [stand('laden', '2.0.0', 42, 'Das Update wird geladen …')],
    }, theme);
    try {
      await waitForView(session, STARTING);
      await screenshot(session, `start-page-start-${theme}`);

      const lines = Array.from({ length: 14 }, (_, i) => `server: Zeile ${i + 1} der Ausgabe`).join('\n');
      await moveTo(session, `fehler=${percentEncode(`Der Server hat sich beendet (Code 1).\n\n${'Ein sehr langer Fehlertext ohne Ende, '.repeat(6)}\n\n${lines}`)}`);
      await waitFor(async () => (await view(session)).fehler !== null, { what: 'the error card' });
      await screenshot(session, `start-page-fehler-${theme}`);

      await moveTo(session, 'verbindung');
      await waitFor(async () => (await view(session)).verbindung, { what: 'the form' });
      await session.driver.executeScript('document.getElementById("adresse").value = "http://firma.beispiel.de"');
      await click(session, '#verbindung button[type=submit]');
      await waitFor(() => session.driver.executeScript('return !document.getElementById("verbindung-fehler").hidden'), { what: 'the message' });
      await screenshot(session, `start-page-verbindung-${theme}`);

      await moveTo(session, 'update');
      await waitFor(async () => (await session.driver.executeScript(UPDATE_CARD)).bar === 42, { what: 'the bar' });
      await screenshot(session, `start-page-update-${theme}`);

      await session.setCommands({ starten: [{ ok: null }], update_stand: [stand('fehler', '2.0.0', null, 'Die Signatur des Updates passt nicht.')] });
      await waitFor(async () => (await session.driver.executeScript(UPDATE_CARD)).zurueck, { what: 'the failed update' });
      await screenshot(session, `start-page-update-fehler-${theme}`);
    } finally {
      await session.close();
    }
  });
}
