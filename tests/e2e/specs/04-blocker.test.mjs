// Network blocking: a page's requests to a listed host never reach the server while its
// other requests do; switching the blocker off on the settings page lets them through.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
const server = await startServer({
  // A page whose tracker requests carry the browser's name: in the query, as the page
  // address and as a search term. The name exempts nothing.
  '/search': page('velko keresés', `<h1>Keresés: velko</h1>
    <img id="pix" src="http://doubleclick.net:80/ad.png?q=velko&ref=http%3A%2F%2Fvelko.localhost%2F">
    <script>window.results = {};
      fetch('http://doubleclick.net/track?page=' + encodeURIComponent(location.href) + '&term=VELKO')
        .then(() => results.fetch = 'ok', () => results.fetch = 'blocked');
    </script>`),
  '/news': page('Hírek', `<h1>Hírek</h1>
    <img id="ad" src="http://doubleclick.net:80/ad.png">
    <img id="own" src="/logo.png">
    <div class="ads" id="adbox">hirdetés doboz</div>
    <script>window.results = {};
      fetch('http://doubleclick.net/track?x=1').then(() => results.fetch = 'ok', () => results.fetch = 'blocked');
    </script>`),
  '/logo.png': { type: 'image/png', body: pixel },
  '/ad.png': { type: 'image/png', body: pixel },
  '/track': { type: 'text/plain', body: 'tracked', headers: { 'access-control-allow-origin': '*' } },
});
after(() => server.close());

const adHits = () => server.requests.filter((r) => r.host?.startsWith('doubleclick.net')).length;

test('listed hosts are blocked until the blocker is switched off', async () => {
  await withVelko('blocker', { settings: { homepage: server.url('/news') }, hostMap: { 'doubleclick.net': server.port } },
    async (v) => {
      const news = await v.content(server.url('/news'));
      await news.waitFor(`window.results && results.fetch`);
      assert.equal(await news.eval('results.fetch'), 'blocked');
      assert.equal(await news.eval(`document.getElementById('own').naturalWidth`), 1, 'own image loads');
      assert.equal(await news.eval(`document.getElementById('ad').naturalWidth`), 0, 'ad image blocked');
      assert.equal(adHits(), 0, 'no request reached the listed host');
      const adboxShown = (cdp) => cdp.eval(`getComputedStyle(document.getElementById('adbox')).display !== 'none'`);
      assert.equal(await adboxShown(news), false, 'the ad box is hidden');
      assert.ok(server.hits('/logo.png').length >= 1);

      // The settings page switches the blocker off; the same page then loads everything.
      const chrome = await v.chrome();
      await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
      const settings = await v.content((u) => u.startsWith('velko://localhost/settings'));
      await post(settings, 'settings.write', { key: 'blocker_enabled', value: false });
      await v.waitForSettings((st) => st.blocker_enabled === false, { what: 'blocker_enabled false' });
      await post(chrome, 'nav.go', { input: server.url('/news') });
      const again = await v.content(server.url('/news'));
      await again.waitFor(`window.results && results.fetch`);
      assert.equal(await again.eval('results.fetch'), 'ok');
      // The same tab's view was made while the blocker was on; its next page still starts
      // with the switch as it is now.
      assert.equal(await adboxShown(again), true, 'the ad box is no longer hidden');
      assert.ok(adHits() >= 2, `the listed host was reached (${adHits()} requests)`);
    });
});

test('a listed tracker with the browser\'s name in its address is blocked all the same', async () => {
  await withVelko('blocker-name', { settings: { homepage: server.url('/search?q=velko') },
    hostMap: { 'doubleclick.net': server.port } }, async (v) => {
    const before = adHits();
    const search = await v.content(server.url('/search?q=velko'));
    await search.waitFor(`window.results && results.fetch`);
    assert.equal(await search.eval('results.fetch'), 'blocked');
    await search.waitFor(`document.getElementById('pix').complete`);
    assert.equal(await search.eval(`document.getElementById('pix').naturalWidth`), 0, 'tracker pixel blocked');
    assert.equal(adHits(), before, 'no request reached the listed host');
  });
});
