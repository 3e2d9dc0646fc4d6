// Chrome page: the tab strip (debounced drawing, favicons, titles, states, closing,
// tooltip) and the start-up handshake.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, sleep, IMAGES } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const tab = (id, over = {}) => ({ id, url: `https://example${id}.test/`, title: `Lap ${id}`, state: 'background', audio_playing: false, ...over });

async function pushTabs(page, list, active) {
  await recv(page, { type: 'tabs.update', payload: { tabs: list, active } });
}

// Records, for every tab element inserted, whether it came in with the enter animation;
// read and reset with `takeEntering`.
async function watchEntering(page) {
  await page.evaluate(() => {
    window.__entering = [];
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) {
        if (n.classList && n.classList.contains('tab') && n.classList.contains('tab-enter')) window.__entering.push(Number(n.dataset.id));
      }
    }).observe(document.getElementById('tabsWrap'), { childList: true });
  });
}
async function takeEntering(page) {
  return page.evaluate(() => window.__entering.splice(0));
}

async function drawnTabs(page) {
  return page.$$eval('#tabsWrap .tab', (els) => els.map((el) => ({
    id: Number(el.dataset.id),
    cls: el.className,
    selected: el.getAttribute('aria-selected'),
    title: el.querySelector('.tab-title').textContent,
    img: el.querySelector('img.tab-favicon') ? el.querySelector('img.tab-favicon').getAttribute('src') : null,
    audio: el.querySelector('.tab-audio') ? el.querySelector('.tab-audio').getAttribute('aria-label') : null,
  })));
}

describe('start-up', () => {
  test('sends ui.ready once, as the only start-up message, with no script error', async () => {
    const page = await fx.open('/chrome');
    assert.deepEqual(await posted(page), [{ type: 'ui.ready' }]);
    assert.deepEqual(page.pageErrors, []);
    assert.equal(await page.evaluate(() => typeof window.velko.recv), 'function');
    await page.close();
  });

  test('without a bridge, posting logs "VELKO IPC hiba:" and the page keeps working; the HUD stays silent', async () => {
    const page = await fx.open('/chrome', { ipc: false });
    await page.click('#newTabBtn');
    await sleep(50);
    const errors = page.consoleLines.filter((l) => l.type === 'error').map((l) => l.text);
    assert.equal(errors.length, 2, errors.join(' | '));  // ui.ready and tab.new
    assert.ok(errors.every((t) => t.startsWith('VELKO IPC hiba:')), errors.join(' | '));
    assert.deepEqual(page.pageErrors, []);
    const hud = await fx.open('/hud', { ipc: false });
    await hud.evaluate(() => window.velko.recv({ type: 'update.available', payload: { current: '1', latest: '2' } }));
    await hud.click('#laterBtn');
    assert.deepEqual(hud.pageErrors, []);
    assert.deepEqual(hud.consoleLines.filter((l) => l.type === 'error'), []);
    await hud.close();
    await page.close();
  });

  test('the start state is drawn before the first frame; its repeat after ui.ready redraws nothing', async () => {
    const evil = 'Rossz </script><script>window.__pwned=1</script> cím';
    const state = [
      { type: 'tabs.update', payload: { tabs: [tab(7, { title: evil, state: 'active' }), tab(8)], active: 7 } },
      { type: 'nav.update', payload: { url: 'https://example7.test/cikk', can_back: false, can_forward: false, certificate_error: false } },
      { type: 'bookmarks.bar', payload: { visible: true, items: [{ url: 'https://k.test/', title: 'Könyvjelző' }] } },
    ];
    const page = await fx.open('/chrome?state=' + encodeURIComponent(JSON.stringify(state)));
    // Read by the page's own first script run: before any message could have arrived.
    const atStart = await page.evaluate(() => ({
      tabs: [...document.querySelectorAll('#tabsWrap .tab')].map((t) => [t.dataset.id, t.querySelector('.tab-title').textContent, t.getAttribute('aria-selected')]),
      address: document.getElementById('omnibox').value,
      island: !!document.getElementById('velko-chrome-state'),
      pwned: window.__pwned === 1,
    }));
    assert.deepEqual(atStart.tabs, [['7', evil, 'true'], ['8', 'Lap 8', 'false']]);
    assert.match(atStart.address, /example7\.test\/cikk/);
    assert.equal(atStart.island, false, 'the island is removed once read');
    assert.equal(atStart.pwned, false, 'a title cannot close the island');
    assert.deepEqual(await posted(page), [{ type: 'ui.ready' }]);
    await page.evaluate(() => {
      window.__redraws = 0;
      new MutationObserver(() => { window.__redraws++; }).observe(document.getElementById('tabsWrap'), { childList: true });
    });
    await recv(page, state[0]);
    await sleep(120);
    assert.equal(await page.evaluate(() => window.__redraws), 0, 'the same list again is not drawn again');
    await pushTabs(page, [tab(8, { state: 'active' })], 8);
    await sleep(120);
    assert.deepEqual((await drawnTabs(page)).map((t) => t.id), [8], 'a changed list still is');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('unknown and malformed messages are ignored', async () => {
    const page = await fx.open('/chrome');
    for (const m of [null, 42, {}, { type: 7 }, { type: 'nope', payload: {} }, { type: 'tabs.update' }, { type: 'download.update', payload: { id: 'x' } }]) {
      await page.evaluate((msg) => window.velko.recv(msg), m);
    }
    await sleep(80);
    assert.deepEqual(page.pageErrors, []);
    assert.equal((await drawnTabs(page)).length, 0);
    await page.close();
  });
});

describe('tab strip', () => {
  test('three updates within 50 ms give one redraw with the last list', async () => {
    const page = await fx.open('/chrome');
    await page.evaluate(() => {
      window.__redraws = 0;
      new MutationObserver(() => { window.__redraws++; }).observe(document.getElementById('tabsWrap'), { childList: true });
    });
    const drawnAtOnce = await page.evaluate(() => {
      window.velko.recv({ type: 'tabs.update', payload: { tabs: [{ id: 1, url: 'https://a.test/', title: 'A', state: 'active', audio_playing: false }], active: 1 } });
      window.velko.recv({ type: 'tabs.update', payload: { tabs: [{ id: 2, url: 'https://b.test/', title: 'B', state: 'active', audio_playing: false }], active: 2 } });
      window.velko.recv({ type: 'tabs.update', payload: { tabs: [
        { id: 3, url: 'https://c.test/', title: 'C', state: 'active', audio_playing: false },
        { id: 4, url: 'https://d.test/', title: 'D', state: 'background', audio_playing: false }], active: 3 } });
      return document.querySelectorAll('#tabsWrap .tab').length;
    });
    assert.equal(drawnAtOnce, 0, 'nothing is drawn before the timer fires');
    await sleep(120);
    const tabs = await drawnTabs(page);
    assert.deepEqual(tabs.map((t) => t.title), ['C', 'D']);
    assert.equal(await page.evaluate(() => window.__redraws), 1);
    // The new-tab button stays last.
    assert.equal(await page.evaluate(() => document.getElementById('tabsWrap').lastElementChild.id), 'newTabBtn');
    await page.close();
  });

  test('classes, selection, titles, audio and favicons per tab', async () => {
    const page = await fx.open('/chrome');
    await pushTabs(page, [
      tab(1, { state: 'active' }),
      tab(2, { state: 'sleeping', title: '' }),
      tab(3, { title: '', url: '' }),
      tab(4, { audio_playing: true, url: 'HTTPS://Video.Example.TEST/watch?v=1' }),
      tab(5, { url: 'http://velko.localhost/newtab/', title: 'Új lap' }),
      tab(6, { url: 'velko://localhost/settings/', title: 'Beállítások' }),
      tab(7, { url: 'velko://localhost/history/', title: 'Előzmények' }),
      tab(8, { url: 'ftp://files.test/x', title: 'FTP' }),
      tab(9, { url: 'http://velko.history/', title: 'Előzmények' }),
    ], 1);
    await sleep(100);
    const t = await drawnTabs(page);
    assert.equal(t.length, 9);
    assert.match(t[0].cls, /\bactive\b/);
    assert.equal(t[0].selected, 'true');
    assert.equal(t[1].selected, 'false');
    assert.match(t[1].cls, /\bsleeping\b/);
    assert.doesNotMatch(t[0].cls, /sleeping/);
    assert.equal(t[1].title, 'https://example2.test/', 'an empty title falls back to the URL');
    assert.equal(t[2].title, 'Új lap', 'no title and no URL');
    assert.equal(t[3].audio, 'Hanglejátszás');
    assert.equal(t[0].audio, null);
    // Internal pages (new tab, settings, history) use the browser's own icon, also in the
    // alias form.
    assert.equal(t[4].img, IMAGES.favicon);
    assert.equal(t[5].img, IMAGES.favicon);
    assert.equal(t[6].img, IMAGES.favicon, 'history');
    assert.equal(t[8].img, IMAGES.favicon, 'history in its alias form');
    assert.equal(t[7].img, null, 'only http and https get a site icon');
    await page.close();
  });

  // A tab keeps its element across updates: a title, state or order change touches only
  // what changed, so hover, a loaded icon and a running animation survive the update.
  test('updates patch the drawn tabs in place; reorder moves, a gone tab leaves', async () => {
    const page = await fx.open('/chrome');
    await pushTabs(page, [tab(1, { state: 'active' }), tab(2), tab(3)], 1);
    await sleep(100);
    await page.evaluate(() => {
      for (const el of document.querySelectorAll('#tabsWrap .tab')) {
        el.__mark = el.dataset.id;
        el.querySelector('.tab-favicon').__mark = 'icon' + el.dataset.id;
      }
      window.__changes = [];
      new MutationObserver((records) => {
        for (const r of records) {
          const tabEl = (r.target.closest && r.target.closest('.tab')) || (r.target.parentNode && r.target.parentNode.closest && r.target.parentNode.closest('.tab'));
          window.__changes.push(`${r.type}:${tabEl ? tabEl.dataset.id : 'strip'}`);
        }
      }).observe(document.getElementById('tabsWrap'), { childList: true, subtree: true, attributes: true, characterData: true });
    });
    const kept = () => page.$$eval('#tabsWrap .tab', (els) => els.map((el) => [el.dataset.id, el.__mark || null, el.querySelector('.tab-favicon').__mark || null]));

    // Tab 2 gets a new title and starts playing audio; tab 3 falls asleep.
    await pushTabs(page, [tab(1, { state: 'active' }), tab(2, { title: 'Új cím', audio_playing: true }), tab(3, { state: 'sleeping' })], 1);
    await sleep(100);
    assert.deepEqual(await kept(), [['1', '1', 'icon1'], ['2', '2', 'icon2'], ['3', '3', 'icon3']]);
    const changed = new Set((await page.evaluate(() => window.__changes.splice(0))).map((c) => c.split(':')[1]));
    assert.ok(!changed.has('1'), 'the unchanged tab is not touched');
    assert.ok(!changed.has('strip'), 'no tab is removed or inserted');
    let t = await drawnTabs(page);
    assert.equal(t[1].title, 'Új cím');
    assert.equal(t[1].audio, 'Hanglejátszás');
    assert.match(t[2].cls, /\bsleeping\b/);
    // The audio mark sits before the close button.
    assert.deepEqual(await page.$eval('#tabsWrap .tab[data-id="2"]', (el) => [...el.children].map((c) => ['tab-favicon', 'tab-title', 'tab-sleep', 'tab-audio', 'tab-close'].find((k) => c.classList.contains(k)))),
      ['tab-favicon', 'tab-title', 'tab-sleep', 'tab-audio', 'tab-close']);

    // Reordered, the active tab moved, tab 2 closed, a new tab 4: the kept tabs keep their
    // elements, the new one is new, and the new-tab button stays last.
    await pushTabs(page, [tab(3, { state: 'active' }), tab(1), tab(4)], 3);
    await sleep(100);
    assert.deepEqual(await kept(), [['3', '3', 'icon3'], ['1', '1', 'icon1'], ['4', null, null]]);
    t = await drawnTabs(page);
    assert.deepEqual(t.map((x) => [x.id, x.selected]), [[3, 'true'], [1, 'false'], [4, 'false']]);
    assert.doesNotMatch(t[2].cls, /sleeping/, 'a tab that woke is drawn awake');
    assert.equal(await page.$$eval('#tabsWrap .tab[data-id="2"]', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => document.getElementById('tabsWrap').lastElementChild.id), 'newTabBtn');

    // A tab whose address moves to another site gets that site's icon; the audio mark goes.
    await pushTabs(page, [tab(3, { state: 'active', url: 'https://masik.test/' }), tab(1), tab(4)], 3);
    await sleep(100);
    assert.deepEqual((await kept())[0], ['3', '3', null], 'a new icon element for the new site');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  // Web pages show the icon the browser keeps for the lower-case host, under the internal
  // scheme; the shell's revised address wins when it sends one.
  test('tab icons come from the internal scheme only, and a failed one falls back to the glyph', async () => {
    const page = await fx.open('/chrome');
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    const served = [];
    await page.route('velko://localhost/favicon/**', (route) => {
      const url = route.request().url();
      served.push(url);
      if (url.includes('/broken.test')) return route.abort();
      return route.fulfill({ contentType: 'image/png', body: Buffer.from(IMAGES.favicon.split(',')[1], 'base64') });
    });
    await pushTabs(page, [
      tab(1, { state: 'active', url: 'https://kept.test/a', favicon: 'velko://localhost/favicon/kept.test?v=2' }),
      tab(2, { url: 'https://plain.test/', favicon: '' }),
      tab(3, { url: 'https://other.test/', favicon: 'https://evil.example/steal.png' }),
      tab(4, { url: 'HTTPS://Broken.TEST/x' }),
    ], 1);
    await page.waitForFunction(() => document.querySelectorAll('#tabsWrap .tab').length === 4 &&
      document.querySelectorAll('#tabsWrap .tab img').length === 3 &&
      [...document.querySelectorAll('#tabsWrap .tab img')].every((i) => i.complete && i.naturalWidth > 0));
    const t = await drawnTabs(page);
    assert.equal(t[0].img, 'velko://localhost/favicon/kept.test?v=2');
    assert.equal(t[1].img, 'velko://localhost/favicon/plain.test');
    assert.equal(t[2].img, 'velko://localhost/favicon/other.test', 'an icon address that is not ours is ignored');
    assert.equal(t[3].img, null, 'a failed icon is replaced by the glyph');
    assert.equal(await page.$$eval('#tabsWrap .tab .tab-favicon-fallback', (els) => els.length), 1);
    assert.deepEqual(served.sort(), ['velko://localhost/favicon/broken.test', 'velko://localhost/favicon/kept.test?v=2',
      'velko://localhost/favicon/other.test', 'velko://localhost/favicon/plain.test']);
    // Nothing but the page itself and the internal scheme was asked for.
    const elsewhere = requests.filter((u) => !u.startsWith('velko://localhost/favicon/') && !u.startsWith(fx.base) && !u.startsWith('data:'));
    assert.deepEqual(elsewhere, []);
    await page.close();
  });

  test('titles with markup and line breaks are shown as text', async () => {
    const page = await fx.open('/chrome');
    const title = '<img src=x onerror="window.__pwned=1">"quoted"\\ \nnext';
    await pushTabs(page, [tab(1, { title, state: 'active' })], 1);
    await sleep(100);
    assert.equal((await drawnTabs(page))[0].title, title);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.close();
  });

  test('many tabs shrink; the new-tab button stays visible and clear of the window buttons', async () => {
    const page = await fx.open('/chrome', { viewport: { width: 1000, height: 600 } });
    await pushTabs(page, Array.from({ length: 60 }, (_, i) => tab(i + 1, { title: `Lap ${i + 1} hosszú címmel` })), 1);
    await sleep(100);
    const r = await page.$eval('#newTabBtn', (e) => { const b = e.getBoundingClientRect(); return { left: b.left, right: b.right, w: b.width }; });
    assert.ok(r.w > 20 && r.right <= 1000 - 148, JSON.stringify(r));
    await page.close();
  });

  test('clicking a tab activates it', async () => {
    const page = await fx.open('/chrome');
    await pushTabs(page, [tab(5, { state: 'active' }), tab(9)], 5);
    await sleep(100);
    await clearMessages(page);
    await page.click('#tabsWrap .tab[data-id="9"] .tab-title');
    assert.deepEqual(await posted(page), [{ type: 'tab.activate', payload: { id: 9 } }]);
    await page.close();
  });

  test('enter animation only for new ids after the first non-empty draw', async () => {
    for (const reducedMotion of ['no-preference', 'reduce']) {
      const page = await fx.open('/chrome', { reducedMotion });
      await watchEntering(page);
      await pushTabs(page, [tab(1, { state: 'active' }), tab(2)], 1);
      await sleep(80);
      assert.deepEqual(await takeEntering(page), [], 'first draw');
      await pushTabs(page, [tab(1, { state: 'active' }), tab(2), tab(3)], 1);
      await sleep(80);
      assert.deepEqual(await takeEntering(page), reducedMotion === 'reduce' ? [] : [3], reducedMotion);
      await page.close();
    }
  });

  test('an id that disappears and comes back animates again', async () => {
    const page = await fx.open('/chrome');
    await watchEntering(page);
    await pushTabs(page, [tab(1, { state: 'active' }), tab(2)], 1);
    await sleep(80);
    await pushTabs(page, [tab(1, { state: 'active' })], 1);
    await sleep(80);
    await pushTabs(page, [tab(1, { state: 'active' }), tab(2)], 1);
    await sleep(80);
    assert.deepEqual(await takeEntering(page), [2]);
    await page.close();
  });
});

describe('closing a tab', () => {
  const cases = [
    { name: 'close button', act: (page) => page.click('.tab[data-id="2"] .tab-close') },
    { name: 'middle click', act: (page) => page.click('.tab[data-id="2"] .tab-title', { button: 'middle' }) },
    { name: 'close button clicked twice during the animation', act: async (page) => {
      await page.click('.tab[data-id="2"] .tab-close');
      await page.evaluate(() => document.querySelector('.tab[data-id="2"] .tab-close').click());
    } },
  ];
  for (const c of cases) {
    test(`${c.name}: exactly one tab.close, after the leave animation`, async () => {
      const page = await fx.open('/chrome');
      await pushTabs(page, [tab(1, { state: 'active' }), tab(2)], 1);
      await sleep(100);
      await clearMessages(page);
      await c.act(page);
      assert.equal(await page.$eval('.tab[data-id="2"]', (e) => e.classList.contains('tab-leaving')), true);
      // Both the animationend and the 280 ms fallback have fired by now.
      await sleep(450);
      assert.deepEqual(await posted(page), [{ type: 'tab.close', payload: { id: 2 } }]);
      await page.close();
    });
  }

  test('fallback timer sends when the animation never ends', async () => {
    const page = await fx.open('/chrome');
    await page.addStyleTag({ content: '.tab.tab-leaving { animation: none !important; }' });
    await pushTabs(page, [tab(1, { state: 'active' }), tab(2)], 1);
    await sleep(100);
    await clearMessages(page);
    // Time the message inside the page, so a slow test machine cannot blur the delay.
    await page.evaluate(() => {
      const list = window.__posted;
      const push = list.push.bind(list);
      list.push = (m) => { window.__sentAt = performance.now(); return push(m); };
      window.__clickedAt = performance.now();
      document.querySelector('.tab[data-id="2"] .tab-close').click();
    });
    await sleep(500);
    assert.deepEqual(await posted(page, 'tab.close'), [{ type: 'tab.close', payload: { id: 2 } }]);
    const delay = await page.evaluate(() => window.__sentAt - window.__clickedAt);
    assert.ok(delay >= 270 && delay < 500, `sent after ${delay} ms`);
    await page.close();
  });

  test('with reduced motion the message goes out at once, and the click does not activate', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await pushTabs(page, [tab(1, { state: 'active' }), tab(2)], 1);
    await sleep(100);
    await clearMessages(page);
    await page.click('.tab[data-id="2"] .tab-close');
    assert.deepEqual(await posted(page), [{ type: 'tab.close', payload: { id: 2 } }]);
    await page.close();
  });
});

describe('tab tooltip', () => {
  test('shows title and memory after the delay, clamped to the window, hides on leave', async () => {
    const page = await fx.open('/chrome', { viewport: { width: 700, height: 400 } });
    const list = [1, 2, 3, 4].map((i) => tab(i, { title: i === 4 ? '<b>Hosszú</b> cím' : `Lap ${i}` }));
    await pushTabs(page, list, 1);
    await sleep(100);
    const hiddenAtOnce = await page.evaluate(() => {
      document.querySelector('.tab[data-id="4"]').dispatchEvent(new MouseEvent('mouseenter'));
      return document.getElementById('tabTooltip').hidden;
    });
    assert.equal(hiddenAtOnce, true, 'not before 120 ms');
    await sleep(200);
    const tip = await page.$eval('#tabTooltip', (e) => ({ hidden: e.hidden, text: e.innerText, left: parseFloat(e.style.left), html: e.innerHTML }));
    assert.equal(tip.hidden, false);
    assert.equal(tip.text.trim(), '<b>Hosszú</b> cím', 'no memory line while no figure is known');
    assert.ok(!tip.html.includes('<b>'), 'the title is escaped');
    assert.ok(tip.left <= 700 - 290, `left ${tip.left}`);

    await recv(page, { type: 'memory.mb', payload: { mb: 512 } });
    await page.hover('.tab[data-id="1"] .tab-title');
    await sleep(200);
    assert.equal((await page.$eval('#tabTooltip', (e) => e.innerText)).trim(), 'Lap 1\nRAM: 512 MB');
    // It fits inside the 84-pixel chrome view of a window without the bookmark bar.
    assert.ok(await page.$eval('#tabTooltip', (e) => e.getBoundingClientRect().bottom) <= 84);

    await page.mouse.move(600, 300);
    await sleep(200);
    assert.equal(await page.$eval('#tabTooltip', (e) => e.hidden), true);
    await page.close();
  });
});
