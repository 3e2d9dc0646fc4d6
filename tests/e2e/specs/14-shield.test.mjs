// The shield in the address box: it counts what the blocker stopped on the active tab's
// page, by type, and its switch lets a whole site through after a reload, kept in the
// profile for the next start.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
// Three requests to a host of the embedded list, one of each type, and one of the page's own.
const server = await startServer({
  '/cikk': page('Cikk', `<h1>Cikk</h1>
    <img id="own" src="/logo.png">
    <img id="ad" src="http://doubleclick.net/ad.png">
    <script src="http://doubleclick.net/tag.js" onerror="window.tag = 'blocked'" onload="window.tag = 'ok'"></script>
    <script>window.results = {};
      fetch('http://doubleclick.net/track').then(() => results.fetch = 'ok', () => results.fetch = 'blocked');
    </script>`),
  '/masik': page('Másik', '<h1>Másik oldal</h1>'),
  '/logo.png': { type: 'image/png', body: pixel },
  '/ad.png': { type: 'image/png', body: pixel },
  '/tag.js': { type: 'text/javascript', body: 'window.tagRan = true;' },
  '/track': { type: 'text/plain', body: 'tracked', headers: { 'access-control-allow-origin': '*' } },
});
after(() => server.close());

const hosts = () => ({ 'doubleclick.net': server.port, 'www.hirek.example': server.port, 'hirek.example': server.port });
const ARTICLE = 'http://www.hirek.example/cikk';
const adHits = () => server.requests.filter((r) => r.host?.startsWith('doubleclick.net')).length;

async function shieldState(chrome) {
  return chrome.eval(`(() => {
    const b = document.getElementById('shieldBtn');
    const rows = [...document.querySelectorAll('#shieldTypes .shield-type')]
      .map((li) => li.querySelector('.shield-type-label').textContent + '=' + li.querySelector('.shield-type-count').textContent);
    return { hidden: b.hidden, badge: document.getElementById('shieldCount').textContent, off: b.classList.contains('shield-off'),
      site: document.getElementById('shieldSite').textContent, rows: rows.sort(),
      toggle: document.getElementById('shieldToggle').checked };
  })()`);
}

async function waitShield(chrome, pred, what) {
  const end = Date.now() + 15000;
  let last;
  while (Date.now() < end) {
    last = await shieldState(chrome);
    if (pred(last)) return last;
    await sleep(100);
  }
  throw new Error(`shield never showed ${what}: ${JSON.stringify(last)}`);
}

test('the shield counts the blocked requests by type and its switch lets the site through', async () => {
  await withVelko('shield', { settings: { homepage: ARTICLE }, hostMap: hosts() }, async (v) => {
    const article = await v.content(ARTICLE);
    await article.waitFor(`window.results && results.fetch && window.tag`);
    assert.equal(await article.eval('results.fetch'), 'blocked');
    assert.equal(adHits(), 0);

    const chrome = await v.chrome();
    let st = await waitShield(chrome, (s) => s.badge === '3', 'three blocked requests');
    assert.equal(st.hidden, false);
    assert.equal(st.off, false);
    assert.equal(st.site, 'hirek.example');

    await click(chrome, '#shieldBtn');
    await chrome.waitFor(`document.getElementById('shieldPanel').classList.contains('shield-open')`,
      { what: 'the shield panel open' });
    st = await shieldState(chrome);
    assert.deepEqual(st.rows, ['Adatkérés=1', 'Kép=1', 'Szkript=1']);
    assert.equal(st.toggle, true);
    await sleep(300);
    const box = await chrome.eval(`(() => { const p = document.getElementById('shieldPanel'); const r = p.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height, vw: innerWidth, vh: innerHeight, opacity: getComputedStyle(p).opacity }; })()`);
    assert.ok(box.x >= 0 && box.x + box.w <= box.vw && box.y + box.h <= box.vh && box.opacity === '1',
      'the panel is drawn inside the chrome view: ' + JSON.stringify(box));
    v.screenshot('shield-panel');

    // Protection off for the site: the page reloads at once and every request goes through.
    const served = server.hits('/cikk').length;
    await click(chrome, '.shield-switch');
    await v.waitForLog(/Védelem kikapcsolva a webhelyen.*hirek\.example/);
    const end = Date.now() + 15000;
    while (server.hits('/cikk').length === served && Date.now() < end) await sleep(50);
    assert.ok(server.hits('/cikk').length > served, 'the page was reloaded');
    const reloaded = await v.content(ARTICLE);
    await reloaded.waitFor(`window.results && results.fetch && window.tag`);
    assert.equal(await reloaded.eval('results.fetch'), 'ok');
    assert.equal(await reloaded.eval('window.tag'), 'ok');
    await reloaded.waitFor(`document.getElementById('ad').complete`);
    assert.equal(await reloaded.eval(`document.getElementById('ad').naturalWidth`), 1, 'the ad image loads');
    assert.ok(adHits() >= 3, `the listed host was reached (${adHits()} requests)`);
    st = await waitShield(chrome, (s) => s.off && s.badge === '', 'protection off');
    assert.equal(st.toggle, false);
    await sleep(300);
    v.screenshot('shield-off');

    // Another site is still protected.
    await post(chrome, 'nav.go', { input: 'http://127.0.0.1:' + server.port + '/masik' });
    await v.content('http://127.0.0.1:' + server.port + '/masik');
    st = await waitShield(chrome, (s) => s.site === '127.0.0.1', 'the other site');
    assert.equal(st.off, false);
  });
});

test('the choice is kept for the next start, and the settings page turns protection back on', async () => {
  const { mkdtempSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const home = mkdtempSync(join(tmpdir(), 'velko-e2e-shield-'));
  const { Velko } = await import('../lib/velko.mjs');

  const first = await Velko.launch({ home, settings: { homepage: ARTICLE }, hostMap: hosts() });
  try {
    const article = await first.content(ARTICLE);
    await article.waitFor(`window.results && results.fetch`);
    const chrome = await first.chrome();
    await waitShield(chrome, (s) => s.site === 'hirek.example', 'the article site');
    await post(chrome, 'shield.set', { site: 'hirek.example', on: false });
    await first.waitForLog(/Védelem kikapcsolva a webhelyen/);
  } finally {
    await first.stop();
  }

  const second = await Velko.launch({ home, hostMap: hosts() });
  try {
    const article = await second.content(ARTICLE);
    await article.waitFor(`window.results && results.fetch`);
    assert.equal(await article.eval('results.fetch'), 'ok', 'still let through after a restart');
    const chrome = await second.chrome();
    await waitShield(chrome, (s) => s.off && s.site === 'hirek.example', 'protection off after the restart');

    await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
    const settings = await second.content((u) => u.startsWith('velko://localhost/settings'));
    assert.deepEqual(await settings.eval(`[...document.querySelectorAll('#shieldSites .site-name')].map((e) => e.textContent)`),
      ['hirek.example']);
    assert.equal(await settings.eval(`document.getElementById('blocker_enabled').disabled`), false);
    await settings.eval(`document.querySelector('#shieldSites .site-row button').scrollIntoView({ block: 'center' })`);
    await sleep(200);
    await click(settings, '#shieldSites .site-row button');
    await second.waitForLog(/Védelem bekapcsolva a webhelyen.*hirek\.example/);
    await post(chrome, 'nav.go', { input: ARTICLE });
    const again = await second.content(ARTICLE);
    await again.waitFor(`window.results && results.fetch`);
    assert.equal(await again.eval('results.fetch'), 'blocked');
  } finally {
    await second.stop();
    second.cleanup();
  }
});
