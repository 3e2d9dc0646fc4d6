// Cookie blocking: while "block_all_cookies" is on, a cookie the server sets is neither
// kept nor sent back, and scripts see none; with it off, the same page round-trips it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Velko } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/set': { ...page('süti', '<p>set</p>'), headers: { 'set-cookie': 'track=1; Path=/; Max-Age=3600' } },
  '/echo': { type: 'text/plain', body: 'ok' },
});
after(() => server.close());

for (const blocking of [true, false]) {
  test(`block_all_cookies ${blocking}: the server's cookie ${blocking ? 'never comes back' : 'comes back'}`, async () => {
    const v = await Velko.launch({ settings: { homepage: server.url('/set'), block_all_cookies: blocking } });
    try {
      const content = await v.view((url) => url === server.url('/set'), { what: 'cookie page' });
      await content.waitFor(`location.href === '${server.url('/set')}' && document.readyState === 'complete'`);
      await content.eval(`fetch('/echo').then((r) => r.text())`);
      const echo = server.hits('/echo').at(-1);
      const cookieOfPage = await content.eval('document.cookie');
      await content.eval(`document.cookie = 'script=2; path=/'`);
      await content.eval(`fetch('/echo?again').then((r) => r.text())`);
      const again = server.hits('/echo').at(-1);
      if (blocking) {
        assert.equal(echo.headers.cookie, undefined);
        assert.equal(again.headers.cookie, undefined);
        assert.equal(cookieOfPage, '');
      } else {
        assert.equal(echo.headers.cookie, 'track=1');
        assert.equal(again.headers.cookie, 'track=1; script=2');
        assert.equal(cookieOfPage, 'track=1');
      }
    } finally {
      await v.stop();
      v.cleanup();
    }
  });
}
