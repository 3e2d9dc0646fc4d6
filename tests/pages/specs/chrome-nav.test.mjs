// Chrome page: navigation row, omnibox rules, buttons, keyboard table, window state and
// theme switching.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, sleep, IMAGES } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

async function omni(page) {
  return page.$eval('#omnibox', (e) => ({ value: e.value, placeholder: e.placeholder }));
}

async function navTo(page, url, extra = {}) {
  await recv(page, { type: 'nav.update', payload: { url, can_back: false, can_forward: false, ...extra } });
  await sleep(80);
}

describe('navigation update', () => {
  test('debounced: the latest payload wins', async () => {
    const page = await fx.open('/chrome');
    const valueAtOnce = await page.evaluate(() => {
      window.velko.recv({ type: 'nav.update', payload: { url: 'https://one.test/', can_back: true, can_forward: false } });
      window.velko.recv({ type: 'nav.update', payload: { url: 'https://two.test/', can_back: false, can_forward: true } });
      return document.getElementById('omnibox').value;
    });
    assert.equal(valueAtOnce, '');
    await sleep(90);
    assert.deepEqual(await omni(page), { value: 'https://two.test/', placeholder: 'URL vagy keresés…' });
    assert.equal(await page.$eval('#backBtn', (e) => e.classList.contains('nav-hint-muted')), true);
    assert.equal(await page.$eval('#forwardBtn', (e) => e.classList.contains('nav-hint-muted')), false);
    await page.close();
  });

  const displayCases = [
    { url: 'velko://localhost/newtab/', value: '', placeholder: 'Keresés…' },
    { url: 'http://velko.localhost/newtab/', value: '', placeholder: 'Keresés…' },
    { url: 'http://velko.newtab/', value: '', placeholder: 'Keresés…' },
    { url: '  VELKO://NEWTAB ', value: '', placeholder: 'Keresés…' },
    { url: 'velko://localhost/settings/', value: '', placeholder: 'Beállítások' },
    { url: 'http://velko.settings/', value: '', placeholder: 'Beállítások' },
    { url: 'http://velko.history/', value: 'http://velko.history/', placeholder: 'URL vagy keresés…' },
    { url: 'https://news.test/a?b=c', value: 'https://news.test/a?b=c', placeholder: 'URL vagy keresés…' },
  ];
  test('omnibox value and placeholder by page', async () => {
    const page = await fx.open('/chrome');
    for (const c of displayCases) {
      await navTo(page, c.url);
      assert.deepEqual(await omni(page), { value: c.value, placeholder: c.placeholder }, c.url);
    }
    await page.close();
  });

  test('a focused omnibox keeps what the user typed; buttons still update', async () => {
    const page = await fx.open('/chrome');
    await page.click('#omnibox');
    await page.keyboard.type('half typed');
    await navTo(page, 'https://elsewhere.test/', { can_back: true });
    assert.equal((await omni(page)).value, 'half typed');
    assert.equal(await page.$eval('#backBtn', (e) => e.classList.contains('nav-hint-muted')), false);
    await page.close();
  });

  test('the page address comes back on Escape and on blur, with an update that came while typing', async () => {
    for (const leave of ['Escape', 'blur']) {
      const page = await fx.open('/chrome');
      await navTo(page, 'https://first.test/');
      await page.click('#omnibox');
      await page.keyboard.type('half typed');
      await navTo(page, 'https://second.test/');
      assert.equal((await omni(page)).value, 'half typed', leave);
      if (leave === 'Escape') await page.keyboard.press('Escape');
      else await page.click('#backBtn');
      assert.deepEqual(await omni(page), { value: 'https://second.test/', placeholder: 'URL vagy keresés…' }, leave);
      // On the new-tab page the address is the empty box with its placeholder.
      await navTo(page, 'velko://localhost/newtab/');
      await page.click('#omnibox');
      await page.keyboard.type('x');
      await page.keyboard.press('Escape');
      assert.deepEqual(await omni(page), { value: '', placeholder: 'Keresés…' }, leave);
      await page.close();
    }
  });

  test('submitted text stays until the shell reports where it went', async () => {
    const page = await fx.open('/chrome');
    await navTo(page, 'https://first.test/');
    await page.click('#omnibox');
    await page.keyboard.type('example.org');
    await page.keyboard.press('Enter');
    assert.equal((await omni(page)).value, 'example.org');
    await navTo(page, 'https://example.org/');
    assert.equal((await omni(page)).value, 'https://example.org/');
    await page.close();
  });

  test('muted back and forward buttons are never disabled and still send', async () => {
    const page = await fx.open('/chrome');
    await navTo(page, 'https://a.test/');
    assert.equal(await page.$eval('#backBtn', (e) => e.disabled), false);
    await clearMessages(page);
    await page.click('#backBtn');
    await page.click('#forwardBtn');
    assert.deepEqual(await posted(page), [{ type: 'nav.back' }, { type: 'nav.forward' }]);
    await page.close();
  });
});

describe('omnibox', () => {
  const enterCases = [
    { page: 'velko://localhost/settings/', typed: '', sends: false },
    { page: 'velko://localhost/settings/', typed: '   ', sends: false },
    { page: 'velko://localhost/newtab/', typed: '', sends: false },
    { page: 'https://a.test/', typed: '', sends: true, input: '' },
    { page: 'velko://localhost/newtab/', typed: '  hello world ', sends: true, input: '  hello world ' },
    { page: 'https://a.test/', typed: 'example.org', sends: true, input: 'example.org' },
  ];
  for (const c of enterCases) {
    test(`Enter with ${JSON.stringify(c.typed)} on ${c.page}`, async () => {
      const page = await fx.open('/chrome');
      await navTo(page, c.page);
      await page.focus('#omnibox');
      await page.$eval('#omnibox', (e, v) => { e.value = v; }, c.typed);
      await clearMessages(page);
      await page.keyboard.press('Enter');
      assert.deepEqual(await posted(page), c.sends ? [{ type: 'nav.go', payload: { input: c.input } }] : []);
      await page.close();
    });
  }

  test('focus selects everything; Escape blurs', async () => {
    const page = await fx.open('/chrome');
    await navTo(page, 'https://selected.test/path');
    await page.click('#omnibox');
    const sel = await page.$eval('#omnibox', (e) => [e.selectionStart, e.selectionEnd, e.value.length]);
    assert.deepEqual(sel, [0, sel[2], sel[2]]);
    await page.keyboard.press('Escape');
    assert.notEqual(await page.evaluate(() => document.activeElement && document.activeElement.id), 'omnibox');
    await page.close();
  });
});

describe('buttons', () => {
  const cases = [
    ['#newTabBtn', { type: 'tab.new' }],
    ['#reloadBtn', { type: 'nav.reload' }],
    ['#bookmarkBtn', { type: 'bookmark.toggle' }],
    ['#brandHomeBtn', { type: 'nav.homepage' }],
    ['#winMinBtn', { type: 'window.minimize' }],
    ['#winMaxBtn', { type: 'window.maximize_toggle' }],
    ['#winCloseBtn', { type: 'window.close' }],
    ['#gmailBtn', { type: 'tab.new_with_url', payload: { url: 'https://mail.google.com/' } }],
  ];
  test('each button sends its message', async () => {
    const page = await fx.open('/chrome');
    for (const [sel, msg] of cases) {
      await clearMessages(page);
      await page.click(sel);
      assert.deepEqual(await posted(page), [msg], sel);
    }
    await page.close();
  });

  test('titles the shell and users rely on', async () => {
    const page = await fx.open('/chrome');
    const titles = await page.evaluate(() => Object.fromEntries(
      ['newTabBtn', 'winMinBtn', 'winMaxBtn', 'winCloseBtn', 'backBtn', 'forwardBtn', 'reloadBtn', 'bookmarkBtn', 'gmailBtn']
        .map((id) => [id, document.getElementById(id).title])));
    assert.deepEqual(titles, {
      newTabBtn: 'Új lap (Ctrl+T)', winMinBtn: 'Kicsinyítés', winMaxBtn: 'Teljes méret', winCloseBtn: 'Bezárás',
      backBtn: 'Vissza (Alt+Bal)', forwardBtn: 'Előre (Alt+Jobb)', reloadBtn: 'Frissítés (Ctrl+R)',
      bookmarkBtn: 'Könyvjelző (Ctrl+D)', gmailBtn: 'Gmail megnyitása új lapon',
    });
    assert.equal(await page.$eval('#omnibox', (e) => e.placeholder), 'URL vagy keresés…');
    assert.equal(await page.$eval('.brand-img', (e) => [e.width, e.height].join('x')), '26x26');
    await page.close();
  });
});

describe('window frame', () => {
  test('mouse down on the empty tab strip drags; on a tab or button it does not', async () => {
    const page = await fx.open('/chrome');
    await recv(page, { type: 'tabs.update', payload: { tabs: [{ id: 1, url: 'https://a.test/', title: 'A', state: 'active', audio_playing: false }], active: 1 } });
    await sleep(100);
    await clearMessages(page);
    const box = await page.$eval('#tabbar', (e) => { const r = e.getBoundingClientRect(); return { x: r.right - 200, y: r.top + 5 }; });
    await page.mouse.move(box.x, box.y);
    await page.mouse.down();
    await page.mouse.up();
    assert.deepEqual(await posted(page), [{ type: 'window.drag' }]);
    await clearMessages(page);
    await page.click('.tab .tab-title');
    await page.click('#newTabBtn');
    assert.deepEqual((await posted(page)).map((m) => m.type), ['tab.activate', 'tab.new']);
    await page.close();
  });

  test('double click toggles maximise outside controls only', async () => {
    const page = await fx.open('/chrome');
    await recv(page, { type: 'tabs.update', payload: { tabs: [{ id: 1, url: 'https://a.test/', title: 'A', state: 'active', audio_playing: false }], active: 1 } });
    await recv(page, { type: 'bookmarks.bar', payload: { visible: true, items: [] } });
    await sleep(100);
    const cases = [
      ['#tabbar', true, { x: 700, y: 6 }],
      ['#navRow', true, { x: 5, y: 5 }],
      ['.tab', false],
      ['#omnibox', false],
      ['#reloadBtn', false],
      ['#bookmarkBar', false],
    ];
    for (const [sel, toggles, position] of cases) {
      await clearMessages(page);
      await page.dblclick(sel, position ? { position } : {});
      const got = (await posted(page, 'window.maximize_toggle')).length;
      assert.equal(got, toggles ? 1 : 0, sel);
    }
    await page.close();
  });

  test('window.state swaps the maximise button title and body class', async () => {
    const page = await fx.open('/chrome');
    await recv(page, { type: 'window.state', payload: { maximized: true } });
    assert.deepEqual(await page.evaluate(() => [document.body.classList.contains('window-maximized'), document.getElementById('winMaxBtn').title, document.getElementById('winMaxBtn').getAttribute('aria-label')]),
      [true, 'Visszaállítás', 'Visszaállítás']);
    await recv(page, { type: 'window.state', payload: { maximized: false } });
    assert.deepEqual(await page.evaluate(() => [document.body.classList.contains('window-maximized'), document.getElementById('winMaxBtn').title]), [false, 'Teljes méret']);
    await page.close();
  });

  test('loading spinner and battery saver classes', async () => {
    const page = await fx.open('/chrome');
    const state = () => page.evaluate(() => [document.getElementById('omniSpinner').classList.contains('loading'), document.body.classList.contains('battery-saver')]);
    await recv(page, { type: 'loading', payload: { loading: true } });
    await recv(page, { type: 'battery.saver', payload: { on: true } });
    assert.deepEqual(await state(), [true, true]);
    assert.equal(await page.$eval('#omniSpinner .omni-ring', (e) => getComputedStyle(e).animationName), 'none', 'no spinning in battery saver');
    await recv(page, { type: 'loading', payload: { loading: false } });
    await recv(page, { type: 'battery.saver', payload: { on: false } });
    assert.deepEqual(await state(), [false, false]);
    await page.close();
  });
});

describe('keyboard', () => {
  const table = [
    ['Control+t', { type: 'tab.new' }],
    ['Control+Shift+T', { type: 'tab.reopen' }],
    ['Control+w', { type: 'tab.close.active' }],
    ['Control+r', { type: 'nav.reload' }],
    ['Control+Tab', { type: 'tab.cycle', payload: { backwards: false } }],
    ['Control+Shift+Tab', { type: 'tab.cycle', payload: { backwards: true } }],
    ['F5', { type: 'nav.reload' }],
    ['F12', { type: 'devtools.toggle' }],
    ['Alt+ArrowLeft', { type: 'nav.back' }],
    ['Alt+ArrowRight', { type: 'nav.forward' }],
    ['Alt+q', { type: 'shortcut.palette' }],
    ['Control+d', null],
    ['Control+l', null],
    ['a', null],
    ['Shift+A', null],
    ['F1', null],
    ['Control+x', null],
  ];
  test('shortcut table', async () => {
    const page = await fx.open('/chrome');
    await page.evaluate(() => {
      window.__prevented = [];
      window.addEventListener('keydown', (e) => window.__prevented.push(e.defaultPrevented));
    });
    for (const [keys, msg] of table) {
      await page.evaluate(() => { window.__posted.length = 0; window.__prevented.length = 0; document.activeElement && document.activeElement.blur(); });
      await page.keyboard.press(keys);
      const got = await posted(page);
      assert.deepEqual(got, msg ? [msg] : [], keys);
      const prevented = await page.evaluate(() => window.__prevented[window.__prevented.length - 1]);
      if (msg) assert.equal(prevented, true, `${keys} is prevented`);
      if (['a', 'Shift+A', 'F1'].includes(keys)) assert.equal(prevented, false, `${keys} is left alone`);
    }
    await page.close();
  });

  test('Ctrl+L focuses and selects the omnibox locally', async () => {
    const page = await fx.open('/chrome');
    await navTo(page, 'https://focus.test/');
    await clearMessages(page);
    await page.keyboard.press('Control+l');
    assert.deepEqual(await posted(page), []);
    assert.deepEqual(await page.evaluate(() => {
      const e = document.getElementById('omnibox');
      return [document.activeElement === e, e.selectionStart, e.selectionEnd];
    }), [true, 0, 'https://focus.test/'.length]);
    await page.close();
  });
});

describe('theme', () => {
  async function themeState(page) {
    return page.evaluate(() => ({
      attr: document.documentElement.getAttribute('data-theme'),
      logo: document.querySelector('.brand-img').getAttribute('src'),
      bg: getComputedStyle(document.body).backgroundColor,
    }));
  }
  const DARK_BG = 'rgb(14, 15, 16)';
  const LIGHT_BG = 'rgb(244, 245, 246)';

  const startCases = [
    { theme: 'dark', scheme: 'light', attr: 'dark', logo: IMAGES.logoDark, bg: DARK_BG },
    { theme: 'light', scheme: 'dark', attr: 'light', logo: IMAGES.logoLight, bg: LIGHT_BG },
    { theme: 'system', scheme: 'dark', attr: null, logo: IMAGES.logoDark, bg: DARK_BG },
    { theme: 'system', scheme: 'light', attr: null, logo: IMAGES.logoLight, bg: LIGHT_BG },
  ];
  for (const c of startCases) {
    test(`start with ${c.theme} under a ${c.scheme} system scheme`, async () => {
      const page = await fx.open(`/chrome?theme=${c.theme}`, { colorScheme: c.scheme });
      assert.deepEqual(await themeState(page), { attr: c.attr, logo: c.logo, bg: c.bg });
      await page.close();
    });
  }

  test('theme.apply switches attribute, colours and logo; system follows the system scheme', async () => {
    const page = await fx.open('/chrome?theme=dark', { colorScheme: 'light' });
    await recv(page, { type: 'theme.apply', payload: { mode: 'light' } });
    assert.deepEqual(await themeState(page), { attr: 'light', logo: IMAGES.logoLight, bg: LIGHT_BG });
    await recv(page, { type: 'theme.apply', payload: { mode: 'dark' } });
    assert.deepEqual(await themeState(page), { attr: 'dark', logo: IMAGES.logoDark, bg: DARK_BG });
    await recv(page, { type: 'theme.apply', payload: {} });
    assert.deepEqual(await themeState(page), { attr: null, logo: IMAGES.logoLight, bg: LIGHT_BG });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction((src) => document.querySelector('.brand-img').getAttribute('src') === src, IMAGES.logoDark, { timeout: 3000 }).catch(() => {});
    assert.deepEqual(await themeState(page), { attr: null, logo: IMAGES.logoDark, bg: DARK_BG });
    // With an explicit theme, a system change no longer touches the logo.
    await recv(page, { type: 'theme.apply', payload: { mode: 'light' } });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.emulateMedia({ colorScheme: 'dark' });
    await sleep(300);
    assert.deepEqual(await themeState(page), { attr: 'light', logo: IMAGES.logoLight, bg: LIGHT_BG });
    await page.close();
  });

  test('brand colour per theme', async () => {
    const page = await fx.open('/chrome?theme=dark');
    const brand = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--brand').trim());
    assert.equal(await brand(), '#5cff7a');
    await recv(page, { type: 'theme.apply', payload: { mode: 'light' } });
    // Dark enough for text on white (5:1), as the "Kész" status and links use it.
    assert.equal(await brand(), '#15803d');
    await page.close();
  });
});
