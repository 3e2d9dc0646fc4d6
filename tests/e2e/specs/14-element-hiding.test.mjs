// Element hiding from the lists: a site's own rule hides its element, an exception keeps a
// generic rule off on that site, `$generichide` keeps the generic rules off a site, a frame
// of another host gets its own host's rules, and the page's scripts can neither find our
// sheet among theirs nor take it away. Protection switched off for the site, or the
// blocker switched off, shows everything again.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const RULES = [
  'hirek.example##.ad-box',
  '##.generic-box',
  '##.kept-box',
  'hirek.example#@#.kept-box',
  '@@||nogeneric.example^$generichide',
  'keret.example##.frame-ad',
].join('\n');

// The page's own script looks for our rules among its sheets and then removes every sheet
// it can reach; what it found and what it could not undo are compared by the test.
const ownScript = `<script>
  window.found = [...document.styleSheets].some((s) => { try { return [...s.cssRules].some((r) => r.cssText.includes('ad-box')); } catch (e) { return false; } });
  window.removeSheets = () => { for (const el of [...document.querySelectorAll('style, link[rel=stylesheet]')]) el.remove(); };
</script>`;
const boxes = `<div class="ad-box" id="site">hirdetés</div><div class="generic-box" id="generic">általános</div>
  <div class="kept-box" id="kept">megtartott</div><p id="plain">szöveg</p>`;

// The frame is of another origin: it tells the page what it shows.
const frameReport = `<script>window.addEventListener('message', (e) => { if (e.data && e.data.frame) window.frameReport = e.data; });</script>`;
const server = await startServer({
  '/cikk': page('Cikk', `${frameReport}${boxes}<iframe id="frame" src="http://keret.example/keret"></iframe>${ownScript}`),
  '/keret': page('Keret', `<div class="frame-ad" id="frameAd">keret hirdetés</div><div class="ad-box" id="frameSite">x</div>
    <script>const s = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
      parent.postMessage({ frame: true, ad: s('frameAd'), site: s('frameSite') }, '*');</script>`),
  '/oldal': page('Oldal', `${boxes}${ownScript}`),
});
after(() => server.close());

const hostMap = { 'www.hirek.example': server.port, 'keret.example': server.port, 'nogeneric.example': server.port };
const ARTICLE = 'http://www.hirek.example/cikk';
const NOGENERIC = 'http://nogeneric.example/oldal';

const shown = (cdp, id) => cdp.eval(`getComputedStyle(document.getElementById(${JSON.stringify(id)})).display !== 'none'`);
async function display(cdp, ids) {
  const out = {};
  for (const id of ids) out[id] = await shown(cdp, id);
  return out;
}

async function open(v, chrome, url) {
  await post(chrome, 'nav.go', { input: url });
  return v.content(url);
}

test('the lists hide elements per site, with exceptions, in frames too, out of the page\'s reach', async () => {
  await withVelko('element-hiding', { settings: { homepage: 'velko://localhost/newtab/' }, userFilters: RULES, hostMap },
    async (v) => {
      // The own rules are compiled on the list keeper's thread after start-up.
      await v.waitForLog(/Szűrőmotor újraépítve/, 30000);
      const chrome = await v.chrome();

      const article = await open(v, chrome, ARTICLE);
      assert.deepEqual(await display(article, ['site', 'generic', 'kept', 'plain']),
        { site: false, generic: false, kept: true, plain: true });
      assert.equal(await article.eval('window.found'), false, 'the page does not find our rules among its sheets');
      // Generic rules follow the document: an element the page adds later, or a class it
      // gives an element later, is hidden as well.
      await article.eval(`(() => {
        const late = Object.assign(document.createElement('div'), { id: 'late', className: 'generic-box', textContent: 'késői' });
        document.body.appendChild(late);
        document.getElementById('plain').className = 'generic-box';
      })()`);
      await article.waitFor(`getComputedStyle(document.getElementById('late')).display === 'none' &&
        getComputedStyle(document.getElementById('plain')).display === 'none'`, { what: 'late generic elements hidden' });
      await article.eval(`document.getElementById('plain').className = ''`);
      await article.eval('window.removeSheets()');
      assert.deepEqual(await display(article, ['site', 'generic']), { site: false, generic: false },
        'what the page removed did not show the hidden elements');
      // A frame of another host: that host's rule holds there, the page's does not.
      await article.waitFor('window.frameReport');
      assert.deepEqual(await article.eval('window.frameReport'), { frame: true, ad: false, site: true });

      const nogeneric = await open(v, chrome, NOGENERIC);
      assert.deepEqual(await display(nogeneric, ['site', 'generic', 'kept']), { site: true, generic: true, kept: true },
        '$generichide keeps the generic rules off');

      // Protection off for the site: its page reloads without hiding.
      const again = await open(v, chrome, ARTICLE);
      assert.equal(await shown(again, 'site'), false);
      await again.eval('window.before = true');
      await post(chrome, 'shield.set', { site: 'hirek.example', on: false });
      await v.waitForLog(/Védelem kikapcsolva a webhelyen/);
      const exempt = await v.content(ARTICLE);
      await exempt.waitFor(`!window.before && document.readyState === 'complete'`, { what: 'the reloaded page' });
      assert.deepEqual(await display(exempt, ['site', 'generic']), { site: true, generic: true });
      await post(chrome, 'shield.set', { site: 'hirek.example', on: true });
      await v.waitForLog(/Védelem bekapcsolva a webhelyen/);

      // The blocker off: nothing is hidden on the next page.
      await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
      const settings = await v.content((u) => u.startsWith('velko://localhost/settings'));
      await post(settings, 'settings.write', { key: 'blocker_enabled', value: false });
      await v.waitForSettings((st) => st.blocker_enabled === false, { what: 'blocker_enabled false' });
      const off = await open(v, chrome, ARTICLE);
      assert.deepEqual(await display(off, ['site', 'generic']), { site: true, generic: true });
    });
});
