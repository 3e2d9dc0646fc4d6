import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, IPC_STUB, messages, recv, shot } from '../lib/browser.mjs';
import { internalPageTemplate, fill, island, startServer, FAVICON_DATA_URI, sleep } from '../lib/fixture-server.mjs';

const TEMPLATE = internalPageTemplate('history.html');
// 2026-03-15 10:00 in Budapest (UTC+1 before the March clock change).
const NOW = new Date(Date.UTC(2026, 2, 15, 9, 0, 0));
const s = (iso) => Math.floor(Date.parse(iso) / 1000);

const ENTRIES = [
  { id: 6, url: 'https://hirek.example.hu/cikk/1', title: 'Reggeli hírek', visited_at: s('2026-03-15T08:30:15Z') },
  { id: 5, url: 'https://docs.example.org/', title: '   ', visited_at: s('2026-03-14T23:01:00Z') },
  { id: 4, url: 'https://shop.example.com/kosar', title: 'Kosár </script><b>x</b>', visited_at: s('2026-03-14T22:59:00Z') },
  { id: 3, url: 'https://video.example.net/watch', title: 'Videó', visited_at: s('2026-03-14T07:00:05Z') },
  { id: 2, url: 'velko://localhost/settings/', title: 'Beállítások', visited_at: s('2026-03-13T11:00:00Z') },
  { id: 1, url: 'https://old.example.com/', title: 'Szilveszter', visited_at: s('2025-12-31T22:59:59Z') },
];

function page(data, theme = 'system') {
  return fill(TEMPLATE, {
    __VELKO_HISTORY_JSON__: typeof data === 'string' ? data : island(data),
    __VELKO_FAVICON_DATA_URI__: FAVICON_DATA_URI,
    __VELKO_HTML_ATTR__: theme === 'system' ? '' : ` data-theme="${theme}"`,
  });
}

describe('history page', () => {
  let browser;
  let server;
  before(async () => {
    browser = await launch();
    server = await startServer();
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  it('keeps its frame: placeholders, policy, title and icon', () => {
    const count = (needle) => TEMPLATE.split(needle).length - 1;
    assert.equal(count('__VELKO_HISTORY_JSON__'), 1);
    assert.equal(count('__VELKO_FAVICON_DATA_URI__'), 1);
    assert.match(TEMPLATE, /<html lang="hu"__VELKO_HTML_ATTR__>/);
    assert.match(TEMPLATE, /<title>VELKO — Előzmények<\/title>/);
    assert.match(TEMPLATE, /<script id="velko-history-data" type="application\/json">__VELKO_HISTORY_JSON__<\/script>/);
    assert.match(TEMPLATE, /http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data: velko:;"/);
    assert.doesNotMatch(TEMPLATE, /innerHTML|insertAdjacentHTML|document\.write/);
  });

  async function open(data, { timezone = 'Europe/Budapest', colorScheme = 'dark', icons = false, theme = 'system' } = {}) {
    const p = await browser.context.newPage();
    // Site icons come from the browser's internal scheme; answer them here when a test needs icons.
    if (icons) await p.route('velko://localhost/favicon/**', (r) => r.fulfill({ contentType: 'image/png', body: Buffer.from(FAVICON_DATA_URI.split(',')[1], 'base64') }));
    const cdp = await browser.context.newCDPSession(p);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: timezone });
    await p.clock.setFixedTime(NOW);
    await p.emulateMedia({ colorScheme, reducedMotion: 'reduce' });
    await p.addInitScript(IPC_STUB);
    const errors = [];
    p.on('pageerror', (e) => errors.push(e));
    p.console = [];
    p.on('console', (m) => p.console.push(m.text()));
    await p.goto(server.set('/history/', page(data, theme)));
    p.errors = errors;
    return p;
  }

  async function layout(p) {
    return p.evaluate(() =>
      [...document.querySelectorAll('#list > .day, #list > .group > .row')].map((n) =>
        n.classList.contains('day') ? n.textContent : n.querySelector('.time').textContent + ' ' + n.querySelector('a').textContent
      )
    );
  }

  it('groups entries under local day headers', async () => {
    const cases = [
      {
        timezone: 'Europe/Budapest',
        expected: [
          'Ma', '09:30:15 Reggeli hírek', '00:01:00 docs.example.org',
          'Tegnap', '23:59:00 Kosár </script><b>x</b>', '08:00:05 Videó',
          '2026. 03. 13. (péntek)', '12:00:00 Beállítások',
          '2025. 12. 31. (szerda)', '23:59:59 Szilveszter',
        ],
      },
      {
        timezone: 'UTC',
        expected: [
          'Ma', '08:30:15 Reggeli hírek',
          'Tegnap', '23:01:00 docs.example.org', '22:59:00 Kosár </script><b>x</b>', '07:00:05 Videó',
          '2026. 03. 13. (péntek)', '11:00:00 Beállítások',
          '2025. 12. 31. (szerda)', '22:59:59 Szilveszter',
        ],
      },
    ];
    for (const c of cases) {
      const p = await open({ entries: ENTRIES }, { timezone: c.timezone, icons: c.timezone === 'UTC' });
      assert.deepEqual(await layout(p), c.expected, c.timezone);
      assert.equal(await p.locator('#stats').textContent(), '6 bejegyzés');
      assert.equal(await p.locator('#empty').isVisible(), false);
      assert.equal(await p.locator('#list b').count(), 0);
      // Favicons only for web addresses; one that fails to load is removed.
      if (c.timezone === 'UTC') {
        await p.waitForFunction(() => [...document.querySelectorAll('img.fav')].every((i) => i.complete));
        assert.equal(await p.locator('#list img.fav').count(), 5);
        assert.equal(await p.locator('#list img.fav').first().getAttribute('src'), 'velko://localhost/favicon/hirek.example.hu');
      } else {
        await p.waitForFunction(() => document.querySelectorAll('img.fav').length === 0);
        assert.equal(await p.locator('#list .fav-empty').count(), 6);
      }
      await p.close();
    }
  });

  it('filters by title or URL, case-insensitively, and shows the empty texts', async () => {
    const p = await open({ entries: ENTRIES });
    const cases = [
      { q: 'VIDEÓ', rows: 1, stats: '1 bejegyzés a keresésre' },
      { q: 'example.com', rows: 2, stats: '2 bejegyzés a keresésre' },
      { q: 'nincs-ilyen', rows: 0, stats: '', empty: 'Nincs találat a keresésre.' },
      { q: '', rows: 6, stats: '6 bejegyzés' },
    ];
    for (const c of cases) {
      await p.fill('#search', c.q);
      assert.equal(await p.locator('#list .row').count(), c.rows, c.q);
      assert.equal(await p.locator('#stats').textContent(), c.stats, c.q);
      if (c.empty) assert.equal(await p.locator('#emptyText').textContent(), c.empty);
      assert.equal(await p.locator('#empty').isVisible(), c.rows === 0);
    }
    await p.close();

    for (const data of [{ entries: [] }, '', 'not json', '__VELKO_HISTORY_JSON__']) {
      const q = await open(data);
      assert.equal(await q.locator('#emptyText').textContent(), 'Még nincs böngészési előzmény. Nyiss meg pár weboldalt, és itt fog megjelenni.');
      assert.equal(await q.locator('#stats').textContent(), '');
      assert.deepEqual(q.errors, []);
      if (data === 'not json') assert.ok(q.console.some((t) => t.startsWith('VELKO history: payload parse hiba')));
      await q.close();
    }
  });

  it('sends nav.go, history.remove and nav.homepage', async () => {
    const p = await open({ entries: ENTRIES });
    await p.locator('#list a', { hasText: 'Videó' }).click();
    await p.locator('#list .row').nth(0).hover();
    await p.locator('#list .row').nth(0).locator('.remove').click();
    assert.equal(await p.locator('#list .row').count(), 5);
    assert.equal(await p.locator('#stats').textContent(), '5 bejegyzés');
    await p.click('#historyBackBtn');
    assert.deepEqual(await messages(p), [
      { type: 'nav.go', payload: { input: 'https://video.example.net/watch' } },
      { type: 'history.remove', payload: { id: 6 } },
      { type: 'nav.homepage' },
    ]);
    assert.match(p.url(), /\/history\/$/);
    // The shell's fresh list replaces the page's list.
    await recv(p, { type: 'history.list', payload: { entries: ENTRIES.slice(4) } });
    assert.equal(await p.locator('#list .row').count(), 2);
    await recv(p, { type: 'something.else', payload: { entries: [] } });
    await recv(p, { payload: {} });
    assert.equal(await p.locator('#list .row').count(), 2);
    await p.close();
  });

  it('clears everything only after confirmation and reports the result', async () => {
    const empty = await open({ entries: [] });
    let asked = 0;
    empty.on('dialog', (d) => { asked++; d.accept(); });
    await empty.evaluate(() => document.getElementById('clearAllBtn').click());
    assert.equal(asked, 0);
    assert.deepEqual(await messages(empty), []);
    await empty.close();

    const p = await open({ entries: ENTRIES });
    const answers = [false, true];
    const questions = [];
    p.on('dialog', (d) => {
      questions.push(d.message());
      if (answers.shift()) d.accept();
      else d.dismiss();
    });
    await p.click('#clearAllBtn');
    assert.deepEqual(await messages(p), []);
    await p.click('#clearAllBtn');
    assert.deepEqual(await messages(p), [{ type: 'history.clear_all' }]);
    assert.deepEqual(questions, Array(2).fill('Biztosan törlöd az ÖSSZES böngészési előzményt? Ez nem vonható vissza.'));

    const results = [
      { payload: { ok: false, removed: 0, error: 'zárolva' }, toast: 'Hiba a törlésnél: zárolva', rows: 6 },
      { payload: { ok: false }, toast: 'Hiba a törlésnél: ismeretlen', rows: 6 },
      { payload: { ok: true, removed: 6 }, toast: 'Törölve: 6 bejegyzés.', rows: 0 },
      { payload: { ok: true, removed: 0 }, toast: 'Az előzmények már üresek voltak.', rows: 0 },
    ];
    for (const r of results) {
      await recv(p, { type: 'history.clear.result', payload: r.payload });
      assert.equal(await p.locator('#toast').textContent(), r.toast);
      assert.equal(await p.locator('#toast.show').count(), 1);
      assert.equal(await p.locator('#list .row').count(), r.rows);
    }
    await p.close();
  });

  it('posts through chrome.webview when window.ipc is missing, else only warns', async () => {
    const p = await browser.context.newPage();
    await p.addInitScript(() => {
      window.__posted = [];
      window.chrome = { webview: { postMessage: (s) => window.__posted.push(JSON.parse(s)) } };
    });
    await p.goto(server.set('/history-webview/', page({ entries: ENTRIES })));
    await p.click('#historyBackBtn');
    assert.deepEqual(await messages(p), [{ type: 'nav.homepage' }]);
    await p.close();

    const q = await browser.context.newPage();
    const warnings = [];
    q.on('console', (m) => warnings.push(m.text()));
    await q.goto(server.set('/history-none/', page({ entries: ENTRIES })));
    await q.click('#historyBackBtn');
    await sleep(50);
    assert.ok(warnings.includes('VELKO history: nincs IPC'));
    await q.close();
  });

  it('is drawn in the theme the setting names, under the opposite system scheme too', async () => {
    const cases = [
      { theme: 'light', scheme: 'dark', bg: 'rgb(244, 245, 246)' },
      { theme: 'dark', scheme: 'light', bg: 'rgb(14, 15, 16)' },
      { theme: 'system', scheme: 'light', bg: 'rgb(244, 245, 246)' },
    ];
    for (const c of cases) {
      const p = await open({ entries: ENTRIES }, { theme: c.theme, colorScheme: c.scheme });
      assert.equal(await p.evaluate(() => getComputedStyle(document.body).backgroundColor), c.bg, JSON.stringify(c));
      await p.close();
    }
  });

  for (const scheme of ['dark', 'light']) {
    it(`screenshot (${scheme})`, async () => {
      const long = { id: 9, url: 'https://www.example.org/a/very/long/path/with/many/segments/and?query=string&that=goes&on=forever', title: 'Egy kifejezetten hosszú oldalcím, amely biztosan nem fér el egy sorban a listában, ezért levágjuk', visited_at: s('2026-03-15T08:45:00Z') };
      const p = await open({ entries: [long, ...ENTRIES] }, { colorScheme: scheme, icons: true });
      await p.waitForFunction(() => document.querySelectorAll('img.fav').length === 0 || [...document.querySelectorAll('img.fav')].every((i) => !i.isConnected || i.complete));
      await sleep(100);
      await shot(p, `history-${scheme}`);
      await p.close();
      const empty = await open({ entries: [] }, { colorScheme: scheme });
      await shot(empty, `history-empty-${scheme}`);
      await empty.close();
    });
  }
});
