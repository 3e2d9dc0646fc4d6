// Screenshots of the chrome and HUD pages in both themes at 1200×800, for review. Each
// shot also checks what a reviewer would otherwise have to spot: nothing overflows the
// fixed bar heights and overlays stay inside the window.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, sleep, shot } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const THEMES = ['dark', 'light'];

const TABS = [
  { id: 1, url: 'velko://localhost/newtab/', title: 'Új lap', state: 'background', audio_playing: false },
  { id: 2, url: 'https://hirek.example.test/belfold/2026/12/14/hosszu-cim', title: 'Megújul a budapesti fogaskerekű: új járművek és sűrűbb menetrend érkezik jövő tavasszal', state: 'active', audio_playing: false },
  { id: 3, url: 'https://video.example.test/watch?v=abc', title: 'Koncertfelvétel — élő közvetítés', state: 'background', audio_playing: true },
  { id: 4, url: 'https://docs.example.test/guide', title: 'Felhasználói útmutató', state: 'sleeping', audio_playing: false },
  { id: 5, url: 'velko://localhost/settings/', title: 'Beállítások', state: 'background', audio_playing: false },
  { id: 6, url: 'https://mail.example.test/', title: '', state: 'sleeping', audio_playing: false },
];
const BOOKMARKS = [
  { url: 'https://hirek.example.test/', title: 'Hírek' },
  { url: 'https://video.example.test/', title: 'Videók' },
  { url: 'https://docs.example.test/', title: 'Dokumentáció' },
  { url: 'https://bank.example.test/', title: 'Netbank' },
  { url: 'https://recept.example.test/', title: 'Egy nagyon hosszú könyvjelzőcím, amely nem fér ki a sávban' },
];

// Stands in for the content view under the chrome view, so the shot shows the window as
// a person sees it when no overlay is open.
const FAKE_CONTENT = `
  (() => {
    const light = document.documentElement.getAttribute('data-theme') === 'light';
    const d = document.createElement('div');
    d.style.cssText = 'position:fixed;left:0;right:0;top:112px;bottom:0;z-index:0;padding:48px 120px;font:15px/1.6 serif;'
      + (light ? 'background:#fff;color:#333' : 'background:#202124;color:#ccc');
    d.innerHTML = '<h1 style="font:600 28px/1.3 sans-serif;margin:0 0 16px">Megújul a budapesti fogaskerekű</h1>'
      + '<p>(A tartalomnézet helye: ezt a területet a lap saját nézete rajzolja.)</p>';
    document.body.appendChild(d);
  })();`;

async function chromeWithState(theme, { reducedMotion = 'reduce' } = {}) {
  const page = await fx.open(`/chrome?theme=${theme}`, { colorScheme: theme, reducedMotion, viewport: { width: 1200, height: 800 } });
  await recv(page, { type: 'tabs.update', payload: { tabs: TABS, active: 2 } });
  await recv(page, { type: 'nav.update', payload: { url: TABS[1].url, can_back: true, can_forward: false } });
  await recv(page, { type: 'bookmarks.bar', payload: { visible: true, items: BOOKMARKS } });
  await recv(page, { type: 'memory.mb', payload: { mb: 214 } });
  await sleep(150);
  return page;
}

async function assertBarsFit(page) {
  const h = await page.evaluate(() => ({
    tabbar: document.getElementById('tabbar').getBoundingClientRect().height,
    nav: document.getElementById('navRow').getBoundingClientRect().height,
    bm: document.getElementById('bookmarkBar').getBoundingClientRect().height,
    chrome: document.getElementById('chromeBar').getBoundingClientRect().height,
    tab: document.querySelector('.tab').getBoundingClientRect().height,
    lastTabRight: Math.max(...[...document.querySelectorAll('.tab')].map((t) => t.getBoundingClientRect().right)),
    newTabRight: document.getElementById('newTabBtn').getBoundingClientRect().right,
  }));
  assert.equal(h.chrome, 112, 'tab row + navigation row + bookmark bar');
  assert.equal(h.tabbar + h.nav, 84);
  assert.equal(h.bm, 28);
  assert.equal(h.tab, 30);
  assert.ok(h.newTabRight <= 1200 - 148, `new-tab button stays clear of the window buttons (${h.newTabRight})`);
}

async function assertInside(page, id) {
  const r = await page.$eval(`#${id}`, (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom]; });
  assert.ok(r[0] >= 0 && r[1] >= 0 && r[2] <= 1200 && r[3] <= 800, `${id} inside the window: ${r}`);
}

describe('screenshots', () => {
  for (const theme of THEMES) {
    test(`chrome with tabs (${theme})`, async () => {
      const page = await chromeWithState(theme);
      await recv(page, { type: 'loading', payload: { loading: true } });
      await recv(page, { type: 'download.update', payload: { id: 1, filename: 'x.zip', state: 'completed', received: 1, total: 1 } });
      await page.evaluate(FAKE_CONTENT);
      await assertBarsFit(page);
      await page.hover('.tab[data-id="3"] .tab-title');
      await sleep(250);
      await assertInside(page, 'tabTooltip');
      await shot(page, `chrome-tabs-${theme}`);
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    });

    test(`chrome with the menu open (${theme})`, async () => {
      const page = await chromeWithState(theme);
      await page.click('#menuBtn');
      await page.mouse.move(1100, 200);
      await page.hover('#menuHistory');
      await assertInside(page, 'menuPanel');
      await shot(page, `chrome-menu-${theme}`);
      await page.close();
    });

    test(`chrome with the downloads panel (${theme})`, async () => {
      const page = await chromeWithState(theme);
      const updates = [
        { id: 1, filename: 'eves-jelentes-2025.pdf', state: 'completed', received: 2400000, total: 2400000 },
        { id: 2, filename: 'telepito-csomag-nagyon-hosszu-fajlnevvel-v2.3.1-x64.msi', state: 'interrupted', received: 1000, total: 90000000 },
        { id: 3, filename: 'fotok.zip', state: 'in_progress', received: 38000000, total: 61000000 },
        { id: 4, filename: 'adatok.csv', state: 'in_progress', received: 734003, total: 0 },
      ];
      for (const u of updates) await recv(page, { type: 'download.update', payload: u });
      await page.click('#downloadsBtn');
      await assertInside(page, 'downloadPanel');
      await shot(page, `chrome-downloads-${theme}`);
      await page.close();
    });

    test(`chrome with the quick palette (${theme})`, async () => {
      const page = await chromeWithState(theme);
      await recv(page, { type: 'shortcut.palette', payload: { open: true } });
      await sleep(50);
      await page.keyboard.type('hir');
      await shot(page, `chrome-palette-${theme}`);
      await page.close();
    });

    test(`HUD with the update card (${theme})`, async () => {
      const page = await fx.open('/hud', { colorScheme: theme, reducedMotion: 'reduce', viewport: { width: 1200, height: 800 } });
      // The HUD is transparent over a tab; give it a page to sit on.
      await page.addStyleTag({ content: `html { background: ${theme === 'light' ? '#f4f5f6' : '#0e0f10'} !important; } body { background: transparent; }` });
      await recv(page, { type: 'version.info', payload: { current: '0.1.3' } });
      await recv(page, { type: 'update.available', payload: { current: '0.1.3', latest: '0.2.0' } });
      await assertInside(page, 'updateCard');
      await shot(page, `hud-update-${theme}`);
      // After "Telepítés": buttons disabled, download under way.
      await page.click('#installBtn');
      await recv(page, { type: 'update.progress', payload: { received: 17825792, total: 41943040 } });
      await shot(page, `hud-progress-${theme}`);
      await page.close();
    });
  }
});
