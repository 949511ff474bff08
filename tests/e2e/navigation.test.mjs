// Where the window may go: no page of a server can put the program's own
// start page into the window (or into a frame of its own), while the program
// itself still can; and the shop-link hook judges by the page shown, not by
// the one being loaded.
import assert from 'node:assert/strict';
import http from 'node:http';
import test from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { waitFor } from './harness.mjs';
import { START_PAGE, activateMenuItem, launchProgram, settingsNaming, stubOpen } from './program.mjs';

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
