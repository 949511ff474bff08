// Where the window may go: no page of a server can put the program's own
// start page into the window (or into a frame of its own), while the program
// itself still can; and the shop-link hook judges by the page shown, not by
// the one being loaded.
import assert from 'node:assert/strict';
import http from 'node:http';
import test from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { pageText, waitFor } from './harness.mjs';
import { START_PAGE, launchProgram, settingsNaming, showConnectionForm, stubOpen } from './program.mjs';

const FOREIGN_ERROR = `${START_PAGE}#fehler=Fremder%20Text`;
// Long enough for a navigation the window would follow to have begun.
const SETTLE_MS = 1000;

// A server on 127.0.0.1 whose page tries to reach the start page; /weiter
// answers with a redirect to it. Records the paths asked for.
async function foreignServer() {
  const paths = [];
  const server = http.createServer((request, response) => {
    paths.push(request.url);
    if (request.url === '/weiter') {
      response.writeHead(302, { location: FOREIGN_ERROR });
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(`<!doctype html><meta charset="utf-8"><title>Fremd</title>
      <p>Fremde Seite</p><a id="start" href="${FOREIGN_ERROR}">Start</a>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    paths,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The real program with the foreign server as its chosen server.
async function withForeignServer(pathname, body, { env = {} } = {}) {
  const foreign = await foreignServer();
  const settings = await settingsNaming(`${foreign.url}${pathname}`);
  const session = await launchProgram({ env: { ...env, ...settings.env } });
  try {
    await body(session, foreign);
  } finally {
    await session.close();
    await settings.remove();
    await foreign.close();
  }
}

const ATTEMPTS = [
  ['sets location', `location = '${FOREIGN_ERROR}'`],
  ['follows a link', `document.getElementById('start').click()`],
  ['is redirected', `location = '/weiter'`],
  ['embeds a frame', `const frame = document.createElement('iframe');
    frame.src = '${FOREIGN_ERROR}';
    document.body.append(frame);`],
];

test('a server\'s page cannot take the window to the start page; the menu item "Verbindung …" still can', async () => {
  await withForeignServer('', async (session) => {
    await session.waitForText('Fremde Seite');
    const page = await session.driver.getCurrentUrl();
    await session.driver.executeScript('window.__unberuehrt = true');
    for (const [how, script] of ATTEMPTS) {
      await session.driver.executeScript(script);
      await sleep(SETTLE_MS);
      assert.equal(await session.driver.getCurrentUrl(), page, how);
      assert.equal(await session.driver.executeScript('return window.__unberuehrt'), true, `${how}: page left`);
      assert.doesNotMatch(await pageText(session), /Korvella konnte nicht starten|Fremder Text/, how);
    }
    // A frame that was refused keeps its empty document of this origin; the
    // start page there would be a document of another origin.
    const frame = await session.driver.executeScript(`
      const doc = document.querySelector('iframe').contentDocument;
      return doc && { address: doc.location.href, text: doc.body ? doc.body.innerText : '' };`);
    assert.deepEqual(frame, { address: 'about:blank', text: '' });
    await session.screenshot('navigation-foreign-page-stays');

    await showConnectionForm(session);
  });
});

test('a server whose first answer redirects to the start page leaves the start page as it is', async () => {
  await withForeignServer('/weiter', async (session, foreign) => {
    await waitFor(() => foreign.paths.includes('/weiter'), { what: 'the program to ask the server' });
    await sleep(SETTLE_MS);
    assert.equal(await session.driver.getCurrentUrl(), START_PAGE);
    const text = await pageText(session);
    assert.match(text, /Wird gestartet …/);
    assert.doesNotMatch(text, /Korvella konnte nicht starten|Fremder Text/);
  });
});

test('from the start page a shop address of the chosen server opens in the window, not in the browser', async () => {
  const open = await stubOpen();
  try {
    await withForeignServer('/grosshandel/start/abc-123', async (session, foreign) => {
      await session.waitForText('Fremde Seite');
      assert.equal(await session.driver.getCurrentUrl(), `${foreign.url}/grosshandel/start/abc-123`);
      assert.deepEqual(await open.opened(), []);
    }, { env: open.env });
  } finally {
    await open.remove();
  }
});
