// A program whose application cannot be built says why and aborts, without
// a window.
import assert from 'node:assert/strict';
import test from 'node:test';

import { BAD_VERSION_PROGRAM, makeTempHome, runToEnd } from './harness.mjs';

test('a failed build writes "Korvella ließ sich nicht starten: " and the reason, then aborts', async () => {
  const home = await makeTempHome();
  try {
    const result = await runToEnd(BAD_VERSION_PROGRAM, [], { env: home.env });
    assert.equal(result.signal, 'SIGABRT');
    assert.match(result.stderr, /^Korvella ließ sich nicht starten: invalid package version: .+$/m);
  } finally {
    await home.remove();
  }
});
