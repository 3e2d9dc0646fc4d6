// Chrome page: menu, downloads panel and quick palette (open/close, "chrome.overlay",
// Escape order), the downloads list formatting and the bookmark bar.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, sleep } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const overlayMsgs = async (page) => (await posted(page, 'chrome.overlay')).map((m) => m.payload.expanded);
const visible = (page, id) => page.evaluate((i) => !document.getElementById(i).hidden, id);
const dl = (id, over = {}) => ({ type: 'download.update', payload: { id, filename: `file${id}.zip`, state: 'in_progress', received: 0, total: 1000, ...over } });

describe('overlays', () => {
  test('menu: opens with its class after two frames, reports expanded, closes after 160 ms', async () => {
    const page = await fx.open('/chrome');
    await clearMessages(page);
    const atOnce = await page.evaluate(() => {
      document.getElementById('menuBtn').click();
      return document.getElementById('menuPanel').classList.contains('menu-open');
    });
    assert.equal(atOnce, false, 'the class comes two frames later');
    await sleep(100);
    assert.equal(await page.$eval('#menuPanel', (e) => e.classList.contains('menu-open')), true);
    assert.equal(await page.$eval('#menuBtn', (e) => e.getAttribute('aria-expanded')), 'true');
    assert.deepEqual(await overlayMsgs(page), [true]);

    await clearMessages(page);
    const visibleAtOnce = await page.evaluate(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      return !document.getElementById('menuPanel').hidden;
    });
    // Right when the close starts the shell hears "false", so it can shrink the view at once.
    assert.deepEqual(await overlayMsgs(page), [false]);
    assert.equal(visibleAtOnce, true, 'still fading out');
    await sleep(250);
    assert.equal(await visible(page, 'menuPanel'), false);
    assert.deepEqual(await overlayMsgs(page), [false, false]);
    await page.close();
  });

  test('with reduced motion the menu opens and closes at once', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await page.click('#menuBtn');
    assert.equal(await page.$eval('#menuPanel', (e) => e.classList.contains('menu-open')), true);
    await clearMessages(page);
    await page.click('#menuBtn');
    assert.equal(await visible(page, 'menuPanel'), false);
    assert.deepEqual(await overlayMsgs(page), [false, false]);
    await page.close();
  });

  test('menu entries', async () => {
    const cases = [
      ['#menuSettings', { type: 'nav.go', payload: { input: 'velko://localhost/settings/' } }],
      ['#menuHistory', { type: 'nav.go', payload: { input: 'velko://localhost/history/' } }],
      ['#menuReader', { type: 'reader.toggle' }],
    ];
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    assert.deepEqual(await page.$$eval('#menuPanel .menu-item span', (els) => els.map((e) => e.textContent)), ['Beállítások', 'Előzmények', 'Olvasó nézet']);
    assert.equal(await page.$eval('#menuReaderNote', (e) => e.textContent), 'Nem minden oldalon működik tökéletesen, de a legtöbb oldalon működik.');
    for (const [sel, msg] of cases) {
      await page.click('#menuBtn');
      await clearMessages(page);
      await page.click(sel);
      assert.deepEqual((await posted(page)).filter((m) => m.type !== 'chrome.overlay'), [msg], sel);
      assert.equal(await visible(page, 'menuPanel'), false, 'the menu closes after a choice');
    }
    // The reader flag never hides the entry or its note.
    await recv(page, { type: 'reader.side_button', payload: { enabled: false } });
    await page.click('#menuBtn');
    assert.equal(await visible(page, 'menuReader'), true);
    assert.equal(await visible(page, 'menuReaderNote'), true);
    await page.close();
  });

  test('a click elsewhere closes the menu and the panel', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await page.click('#menuBtn');
    await page.mouse.click(600, 500);
    assert.equal(await visible(page, 'menuPanel'), false);
    await page.click('#downloadsBtn');
    assert.equal(await visible(page, 'downloadPanel'), true);
    await page.click('#omnibox');
    assert.equal(await visible(page, 'downloadPanel'), false);
    await page.close();
  });

  test('opening the panel closes the menu; opening the menu closes the palette', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await page.click('#menuBtn');
    await page.evaluate(() => document.getElementById('downloadsBtn').click());
    assert.deepEqual([await visible(page, 'menuPanel'), await visible(page, 'downloadPanel')], [false, true]);
    await recv(page, { type: 'shortcut.palette', payload: { open: true } });
    await page.evaluate(() => document.getElementById('menuBtn').click());
    assert.deepEqual([await visible(page, 'quickPalette'), await visible(page, 'menuPanel')], [false, true]);
    await page.close();
  });

  test('Escape closes the menu before the panel, the panel before the palette, one per press', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    const state = async () => [await visible(page, 'menuPanel'), await visible(page, 'downloadPanel'), await visible(page, 'quickPalette')];
    // Menu over panel: a keyboard activation of the menu button has no mouse press, so the
    // panel that a new download opened stays open under the menu.
    await recv(page, dl(1));
    await page.evaluate(() => document.getElementById('menuBtn').click());
    assert.deepEqual(await state(), [true, true, false]);
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), [false, true, false]);
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), [false, false, false]);

    // Panel over palette: a new download opens the panel while the palette is up.
    await recv(page, { type: 'shortcut.palette', payload: { open: true } });
    await recv(page, dl(2));
    assert.deepEqual(await state(), [false, true, true]);
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), [false, false, true]);
    await clearMessages(page);
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), [false, false, false]);
    assert.deepEqual((await overlayMsgs(page)).slice(-1), [false]);
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(), [false, false, false]);
    await page.close();
  });

  test('quick palette: open clears and focuses, Enter sends the trimmed keyword', async () => {
    const page = await fx.open('/chrome');
    await page.click('#menuBtn');
    await page.$eval('#quickPaletteInput', (e) => { e.value = 'stale'; });
    await clearMessages(page);
    await recv(page, { type: 'shortcut.palette', payload: { open: true } });
    await sleep(60);
    assert.equal(await page.$eval('#quickPaletteInput', (e) => e.value), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'quickPaletteInput');
    assert.equal(await page.$eval('#quickPaletteInput', (e) => e.placeholder), 'Írd be a kulcsszót…');
    assert.equal(await page.$eval('#quickPaletteInput', (e) => e.getAttribute('aria-label')), 'Kulcsszó');
    assert.equal(await page.$eval('#menuBtn', (e) => e.getAttribute('aria-expanded')), 'false', 'the menu was closed');
    assert.equal((await overlayMsgs(page)).at(-1), true);
    await page.keyboard.press('Enter');
    await page.keyboard.type('   ');
    await page.keyboard.press('Enter');
    assert.deepEqual(await posted(page, 'shortcut.open_keyword'), []);
    await page.keyboard.type('  gh ');
    await page.keyboard.press('Enter');
    assert.deepEqual(await posted(page, 'shortcut.open_keyword'), [{ type: 'shortcut.open_keyword', payload: { keyword: 'gh' } }]);
    await sleep(300);
    assert.equal(await visible(page, 'quickPalette'), false);
    assert.equal((await overlayMsgs(page)).at(-1), false);
    await page.close();
  });

  test('the palette key caps are drawn at one size', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await recv(page, { type: 'shortcut.palette', payload: { open: true } });
    const caps = await page.$$eval('#quickPalette kbd', (els) => els.map((e) => [e.textContent, getComputedStyle(e).fontSize, getComputedStyle(e).fontWeight]));
    assert.deepEqual(caps, [['Alt+Q', '10.5px', '600'], ['Enter', '10.5px', '600'], ['Esc', '10.5px', '600']]);
    await page.close();
  });

  test('shortcut.palette with open false closes it after 200 ms', async () => {
    const page = await fx.open('/chrome');
    await recv(page, { type: 'shortcut.palette', payload: { open: true } });
    await sleep(60);
    await clearMessages(page);
    const visibleAtOnce = await page.evaluate(() => {
      window.velko.recv({ type: 'shortcut.palette', payload: { open: false } });
      return !document.getElementById('quickPalette').hidden;
    });
    assert.equal(visibleAtOnce, true);
    await sleep(350);
    assert.equal(await visible(page, 'quickPalette'), false);
    assert.equal((await overlayMsgs(page)).at(-1), false);
    await page.close();
  });
});

describe('downloads', () => {
  async function rows(page) {
    return page.$$eval('#downloadList .dl-row', (els) => els.map((e) => ({
      id: Number(e.dataset.id),
      name: e.querySelector('.dl-name').textContent,
      status: e.querySelector('.dl-status').textContent,
      bar: e.querySelector('.dl-bar-fill') ? e.querySelector('.dl-bar-fill').style.width : null,
      icon: e.querySelector('.dl-icon use').getAttribute('href'),
      clickable: e.classList.contains('dl-clickable'),
    })));
  }

  test('empty panel text', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await page.click('#downloadsBtn');
    assert.equal(await page.$eval('#downloadList', (e) => e.textContent), 'Nincs aktív letöltés');
    assert.equal(await page.$eval('#downloadPanel .panel-head', (e) => e.textContent), 'Letöltések');
    assert.equal(await page.$eval('#downloadsBtn', (e) => e.getAttribute('aria-expanded')), 'true');
    await page.close();
  });

  const formatCases = [
    [{ state: 'completed', received: 5, total: 5 }, 'Kész', null, '#i-check'],
    [{ state: 'interrupted', received: 5, total: 50 }, 'Megszakadt', null, '#i-cross'],
    [{ received: 512, total: 1024 }, '50%', '50%', '#i-arrow-down'],
    [{ received: 2, total: 3 }, '67%', '66.6667%', '#i-arrow-down'],
    [{ received: 1023, total: 0 }, '1023 B', null, '#i-arrow-down'],
    [{ received: 1024, total: -1 }, '1 KB', null, '#i-arrow-down'],
    [{ received: 1535, total: 0 }, '1 KB', null, '#i-arrow-down'],
    [{ received: 1536, total: 0 }, '2 KB', null, '#i-arrow-down'],
    [{ received: 1048575, total: 0 }, '1024 KB', null, '#i-arrow-down'],
    [{ received: 1048576, total: 0 }, '1.0 MB', null, '#i-arrow-down'],
    [{ received: 5 * 1048576 + 300000, total: 0 }, '5.3 MB', null, '#i-arrow-down'],
  ];
  test('status text, bar and icon per state', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await page.click('#downloadsBtn');
    for (const [over, status, bar, icon] of formatCases) {
      await recv(page, dl(7, { received: 1, ...over }));
      const [r] = await rows(page);
      assert.equal(r.status, status, JSON.stringify(over));
      if (bar === '66.6667%') assert.equal(r.bar, '67%');
      else assert.equal(r.bar, bar, JSON.stringify(over));
      assert.equal(r.icon, icon);
      assert.equal(r.clickable, over.state === 'completed');
    }
    await page.close();
  });

  test('names: default and cut at 36 characters', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await page.click('#downloadsBtn');
    const exact36 = 'a'.repeat(32) + '.zip';
    const long = 'b'.repeat(40) + '.tar.gz';
    await recv(page, dl(1, { filename: '' }));
    await recv(page, dl(2, { filename: exact36, received: 1 }));
    await recv(page, dl(3, { filename: long, received: 1 }));
    const r = await rows(page);
    assert.deepEqual(r.map((x) => x.name), ['b'.repeat(34) + '…', exact36, 'fájl']);
    await page.close();
  });

  test('newest first, at most ten rows, only completed rows reveal', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    for (let id = 1; id <= 12; id++) await recv(page, dl(id, { state: id === 11 ? 'completed' : 'in_progress', received: id === 11 ? 10 : 1 }));
    await page.click('#downloadsBtn');
    await recv(page, dl(2, { received: 5 }));  // ids sort numerically: 2 stays below 10
    const r = await rows(page);
    assert.deepEqual(r.map((x) => x.id), [12, 11, 10, 9, 8, 7, 6, 5, 4, 3]);
    await clearMessages(page);
    await page.click('#downloadList .dl-row[data-id="12"]');
    await page.click('#downloadList .dl-row[data-id="11"]');
    assert.deepEqual(await posted(page), [{ type: 'download.reveal', payload: { id: 11 } }]);
    await page.close();
  });

  test('ten rows scroll: the tenth can be reached, in a short window too', async () => {
    for (const viewport of [{ width: 1200, height: 800 }, { width: 900, height: 420 }]) {
      const page = await fx.open('/chrome', { reducedMotion: 'reduce', viewport });
      for (let id = 1; id <= 10; id++) await recv(page, dl(id, { state: id % 2 ? 'completed' : 'in_progress', received: 10 }));
      await page.click('#downloadsBtn');
      const list = await page.$eval('#downloadList', (e) => {
        const r = e.getBoundingClientRect();
        return { scroll: e.scrollHeight > e.clientHeight, bottom: r.bottom, overflow: getComputedStyle(e).overflowY };
      });
      assert.equal(list.overflow, 'auto');
      assert.ok(list.bottom <= viewport.height, `the list ends inside the window (${list.bottom} > ${viewport.height})`);
      const last = page.locator('#downloadList .dl-row[data-id="1"]');
      await last.scrollIntoViewIfNeeded();
      const inside = await page.$eval('#downloadList', (e) => {
        const row = e.querySelector('.dl-row[data-id="1"]').getBoundingClientRect();
        const box = e.getBoundingClientRect();
        return row.top >= box.top - 0.5 && row.bottom <= box.bottom + 0.5;
      });
      assert.ok(inside, 'the tenth row is shown whole inside the list');
      await clearMessages(page);
      await last.click();
      assert.deepEqual(await posted(page, 'download.reveal'), [{ type: 'download.reveal', payload: { id: 1 } }]);
      await page.close();
    }
  });

  test('the panel lines up with its button; single-line rows centre on the icon', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await recv(page, dl(1, { state: 'interrupted', received: 3 }));
    await recv(page, dl(2, { received: 5, total: 0 }));
    await recv(page, dl(3, { state: 'completed', received: 5, total: 5 }));
    await page.click('#downloadsBtn');
    const edges = await page.evaluate(() => [
      document.getElementById('downloadPanel').getBoundingClientRect().right,
      document.getElementById('downloadsBtn').getBoundingClientRect().right,
    ]);
    assert.ok(Math.abs(edges[0] - edges[1]) <= 1, `panel edge ${edges[0]}, button edge ${edges[1]}`);
    const centres = await page.$$eval('#downloadList .dl-row', (els) => els.map((row) => {
      const mid = (el) => { const r = el.getBoundingClientRect(); return r.top + r.height / 2; };
      return { id: row.dataset.id, icon: mid(row.querySelector('.dl-icon')), name: mid(row.querySelector('.dl-name')) };
    }));
    for (const c of centres.filter((x) => x.id !== '3')) {
      assert.ok(Math.abs(c.icon - c.name) <= 1, `row ${c.id}: name centre ${c.name}, icon centre ${c.icon}`);
    }
    await page.close();
  });

  test('the page keeps only the downloads its panel can show', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    for (let id = 1; id <= 25; id++) await recv(page, dl(id, { received: 1 }));
    await recv(page, dl(3, { received: 9 }));  // an update of a dropped download stays dropped
    await page.click('#downloadsBtn');
    const ids = await page.$$eval('#downloadList .dl-row', (els) => els.map((e) => Number(e.dataset.id)));
    assert.deepEqual(ids, [25, 24, 23, 22, 21, 20, 19, 18, 17, 16]);
    // What the page forgets no longer counts: an old download still running behind ten
    // finished ones lights no activity dot.
    await recv(page, dl(1, { received: 2 }));
    for (let id = 30; id < 40; id++) await recv(page, dl(id, { state: 'completed', received: 5, total: 5 }));
    assert.equal(await page.$eval('#downloadsBtn', (e) => e.classList.contains('has-active')), false);
    await page.close();
  });

  test('a new download opens the panel; later updates redraw only while it is open', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await clearMessages(page);
    await recv(page, dl(4));
    assert.equal(await visible(page, 'downloadPanel'), true);
    assert.deepEqual(await overlayMsgs(page), [true]);
    assert.equal((await rows(page))[0].status, '0%');
    await recv(page, dl(4, { received: 250 }));
    assert.equal((await rows(page))[0].status, '25%');
    await page.keyboard.press('Escape');
    await recv(page, dl(4, { received: 900 }));
    assert.equal(await visible(page, 'downloadPanel'), false, 'progress does not reopen it');
    assert.equal((await rows(page))[0].status, '25%', 'no redraw while closed');
    await page.click('#downloadsBtn');
    assert.equal((await rows(page))[0].status, '90%', 'drawn fresh on open');
    await page.close();
  });

  test('file names with markup stay text', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await recv(page, dl(1, { filename: '<img src=x onerror="window.__pwned=1">.exe' }));
    assert.equal((await rows(page))[0].name, '<img src=x onerror="window.__pwned=1">.exe'.slice(0, 34) + '…');
    await sleep(50);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.close();
  });
});

describe('bookmark bar', () => {
  const bar = (visibleFlag, items) => ({ type: 'bookmarks.bar', payload: { visible: visibleFlag, items } });

  test('hidden unless visible; empty text; labels and tooltips', async () => {
    const page = await fx.open('/chrome');
    assert.equal(await visible(page, 'bookmarkBar'), false, 'hidden at start');
    await recv(page, bar(true, []));
    assert.equal(await visible(page, 'bookmarkBar'), true);
    assert.equal(await page.$eval('#bookmarkBarInner', (e) => e.textContent), 'Nincs elem — Ctrl+D könyvjelző, vagy + a kezdőlapon');
    assert.equal(await page.$eval('#bookmarkBar', (e) => e.getBoundingClientRect().height), 28);

    const title42 = 'x'.repeat(42);
    const title43 = 'y'.repeat(43);
    await recv(page, bar(true, [
      { url: 'https://a.test/', title: '  Padded  ' },
      { url: 'https://b.test/', title: '   ' },
      { url: '', title: 'skipped' },
      { url: 'https://c.test/', title: title42 },
      { url: 'https://d.test/', title: title43 },
      { url: 'https://e.test/', title: '😀'.repeat(43) },
    ]));
    const items = await page.$$eval('#bookmarkBarInner .bm-item', (els) => els.map((e) => [e.querySelector('.bm-label').textContent, e.title]));
    assert.deepEqual(items, [
      ['Padded', 'https://a.test/'],
      ['https://b.test/', 'https://b.test/'],
      [title42, 'https://c.test/'],
      ['y'.repeat(40) + '…', 'https://d.test/'],
      ['😀'.repeat(40) + '…', 'https://e.test/'],
    ]);
    assert.deepEqual(await page.$$eval('.bm-remove', (els) => els.map((e) => [e.title, e.getAttribute('aria-label')])).then((x) => x[0]), ['Eltávolítás', 'Eltávolítás a sávból']);
    await recv(page, bar(false, [{ url: 'https://a.test/', title: 'A' }]));
    assert.equal(await visible(page, 'bookmarkBar'), false);
    await page.close();
  });

  test('entry opens its URL; × removes it exactly once after the animation', async () => {
    const page = await fx.open('/chrome');
    await recv(page, bar(true, [{ url: 'https://a.test/x', title: 'A' }, { url: 'https://b.test/', title: 'B' }]));
    await clearMessages(page);
    await page.click('.bm-item[title="https://a.test/x"] .bm-label');
    assert.deepEqual(await posted(page), [{ type: 'nav.go', payload: { input: 'https://a.test/x' } }]);
    await clearMessages(page);
    await page.hover('.bm-item[title="https://b.test/"]');
    await page.click('.bm-item[title="https://b.test/"] .bm-remove');
    await page.evaluate(() => document.querySelector('.bm-item[title="https://b.test/"] .bm-remove').click());
    assert.equal(await page.$eval('.bm-item[title="https://b.test/"]', (e) => e.classList.contains('bookmark-leaving')), true);
    await sleep(400);
    assert.deepEqual(await posted(page), [{ type: 'bookmark.bar_remove', payload: { url: 'https://b.test/' } }]);
    await page.close();
  });
});
