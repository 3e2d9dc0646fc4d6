import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, IPC_STUB, messages, clearMessages, shot } from '../lib/browser.mjs';
import { internalPageTemplate, fill, island, startServer, FAVICON_DATA_URI, sleep } from '../lib/fixture-server.mjs';

const TEMPLATE = internalPageTemplate('newtab.html');
const LOGO =
  'data:image/svg+xml,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="320"><rect width="320" height="320" rx="84" fill="#5cff7a"/>' +
      '<path d="M92 96 L160 232 L228 96" fill="none" stroke="#0e0f10" stroke-width="34" stroke-linecap="round" stroke-linejoin="round"/></svg>'
  );
// Site icons for the screenshots, answered here as the browser's internal scheme would.
const ICON_COLORS = ['#e53935', '#1e88e5', '#8e24aa', '#f4511e', '#00897b', '#3949ab'];
const SITE_FAVICON = 'velko://localhost/favicon/';
function fakeFavicon(route) {
  const host = route.request().url().slice(SITE_FAVICON.length) || '?';
  const color = ICON_COLORS[host.length % ICON_COLORS.length];
  const letter = host.replace(/^www\./, '')[0].toUpperCase();
  return route.fulfill({
    contentType: 'image/svg+xml',
    body: `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" rx="14" fill="${color}"/><text x="32" y="44" font-family="sans-serif" font-size="34" font-weight="700" fill="#fff" text-anchor="middle">${letter}</text></svg>`,
  });
}

function page(data, theme = 'system') {
  return fill(TEMPLATE, {
    __VELKO_NEWTAB_JSON__: typeof data === 'string' ? data : island(data),
    __VELKO_FAVICON_DATA_URI__: FAVICON_DATA_URI,
    __VELKO_HTML_ATTR__: theme === 'system' ? '' : ` data-theme="${theme}"`,
  });
}

const SHORTCUTS = [
  { id: 11, url: 'https://hirek.example.hu/', title: 'Hírek', keyword: 'h', created_at: 1, last_opened_at: 5 },
  { id: 12, url: 'https://docs.example.org/guide', title: '', keyword: null, created_at: 1, last_opened_at: 4 },
  { id: 13, url: 'https://mail.example.com/', title: '<img src=x onerror=alert(1)> Levelek', keyword: null, created_at: 1, last_opened_at: 3 },
];

describe('new-tab page', () => {
  let browser;
  let server;
  before(async () => {
    browser = await launch();
    server = await startServer({ '/results': '<!doctype html><title>r</title>results', '/typed': '<!doctype html>typed' });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  it('keeps its frame: placeholders, policy, title and icon', () => {
    const count = (needle) => TEMPLATE.split(needle).length - 1;
    assert.equal(count('__VELKO_NEWTAB_JSON__'), 1);
    assert.equal(count('__VELKO_FAVICON_DATA_URI__'), 1);
    assert.match(TEMPLATE, /<html lang="hu"__VELKO_HTML_ATTR__>/);
    assert.match(TEMPLATE, /<script id="velko-nt-data" type="application\/json">__VELKO_NEWTAB_JSON__<\/script>/);
    assert.match(TEMPLATE, /<link rel="icon" type="image\/png" href="__VELKO_FAVICON_DATA_URI__">/);
    const csp = TEMPLATE.match(/http-equiv="Content-Security-Policy" content="([^"]+)"/)[1];
    assert.equal(csp, "default-src velko: data:; style-src 'unsafe-inline' velko: data:; script-src 'unsafe-inline' velko: data:; img-src data: velko:; navigate-to https: http: velko: data:;");
    assert.doesNotMatch(TEMPLATE, /innerHTML|insertAdjacentHTML|document\.write/);
  });

  async function open(data, { ipc = true, reducedMotion = 'no-preference', colorScheme = 'dark', theme = 'system' } = {}) {
    const p = await browser.context.newPage();
    await p.emulateMedia({ reducedMotion, colorScheme });
    if (ipc) await p.addInitScript(IPC_STUB);
    const errors = [];
    p.on('pageerror', (e) => errors.push(e));
    await p.goto(server.set('/newtab/', page(data, theme)));
    p.errors = errors;
    return p;
  }

  it('searches with the template, encoding the text, and opens typed addresses unchanged', async () => {
    const template = `${server.origin}/results?q={query}&again={query}`;
    const cases = [
      { input: 'két szó', url: `${server.origin}/results?q=k%C3%A9t%20sz%C3%B3&again={query}` },
      { input: '  a&b=c/d?  ', url: `${server.origin}/results?q=a%26b%3Dc%2Fd%3F&again={query}` },
      { input: `HTTP://127.0.0.1:${server.origin.split(':')[2]}/typed`, url: `${server.origin}/typed` },
    ];
    for (const c of cases) {
      const p = await open({ shortcuts: [], search_template: template });
      const req = p.waitForRequest((r) => r.url().startsWith(server.origin) && !r.url().includes('/newtab/'));
      await p.fill('#q', c.input);
      await p.press('#q', 'Enter');
      assert.equal((await req).url(), c.url, c.input);
      assert.deepEqual(await messages(p).catch(() => []), []);
      await p.close();
    }
  });

  it('ignores an empty search and uses the default template when the island is broken', async () => {
    const p = await open('{"shortcuts": [', {});
    assert.equal(await p.locator('#shortcuts .card').count(), 0);
    assert.equal(await p.locator('#btnPlus').count(), 1);
    await p.fill('#q', '   ');
    await p.press('#q', 'Enter');
    await sleep(150);
    assert.match(p.url(), /\/newtab\/$/);
    const req = p.waitForRequest((r) => r.url().includes('{') || r.url().includes('search'));
    await p.fill('#q', 'velko');
    await p.press('#q', 'Enter');
    assert.equal((await req).url(), 'https://search.brave.com/search?q=velko');
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  it('renders cards in data order, as text, with the logo or its fallback', async () => {
    const p = await open({ shortcuts: SHORTCUTS, search_template: 'x{query}', logo_data_uri: LOGO });
    const titles = await p.locator('#shortcuts .card .card-title').allTextContents();
    assert.deepEqual(titles, ['Hírek', 'https://docs.example.org/guide', '<img src=x onerror=alert(1)> Levelek']);
    assert.equal(await p.locator('#shortcuts img[src="x"]').count(), 0);
    assert.equal(await p.locator('.card-open').first().getAttribute('title'), 'https://hirek.example.hu/');
    assert.equal(await p.locator('#logoImg').isVisible(), true);
    assert.equal(await p.locator('#logoFallback').isVisible(), false);
    // Images cannot be dragged and have no context menu.
    const prevented = await p.evaluate(() => {
      const img = document.getElementById('logoImg');
      const drag = new Event('dragstart', { bubbles: true, cancelable: true });
      const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      img.dispatchEvent(drag);
      img.dispatchEvent(menu);
      return [drag.defaultPrevented, menu.defaultPrevented];
    });
    assert.deepEqual(prevented, [true, true]);
    await p.close();

    const q = await open({ shortcuts: [] });
    assert.equal(await q.locator('#logoImg').isVisible(), false);
    assert.equal(await q.locator('#logoFallback').textContent(), 'V');
    assert.equal(await q.locator('.hint').textContent(), 'Ctrl+T új lap · Alt+Q gyorselérés · Ctrl+L címsor');
    assert.equal(await q.locator('#q').getAttribute('placeholder'), 'Keresés a VELKO-val…');
    assert.equal(await q.title(), 'VELKO — Kezdőlap');
    await q.close();
  });

  it('shows the kept site icon from the internal scheme, the green square when it fails, and nothing else', async () => {
    const p = await browser.context.newPage();
    await p.addInitScript(IPC_STUB);
    const requests = [];
    p.on('request', (r) => requests.push(r.url()));
    const served = [];
    await p.route(SITE_FAVICON + '**', (route) => {
      served.push(route.request().url());
      return route.request().url().includes('docs.example.org') ? route.abort() : fakeFavicon(route);
    });
    // An older version kept addresses of a remote icon service; they are neither used nor kept.
    await p.goto(server.set('/newtab-icons/', '<!doctype html><title>x</title>'));
    await p.evaluate(() => {
      localStorage.setItem('velko.favicon.src.hirek.example.hu', 'https://icons.example.net/s2/favicons?domain=hirek.example.hu');
      localStorage.setItem('other.key', 'stays');
    });
    await p.goto(server.set('/newtab-icons/', page({ shortcuts: [...SHORTCUTS, { id: 14, url: 'not a url', title: 'x', keyword: null }] })));
    await p.waitForFunction(() => [...document.querySelectorAll('.card-icon img')].every((i) => i.complete && i.naturalWidth > 0));
    const srcs = await p.$$eval('.card-icon img', (els) => els.map((i) => i.getAttribute('src')));
    assert.equal(srcs[0], SITE_FAVICON + 'hirek.example.hu');
    assert.equal(srcs[2], SITE_FAVICON + 'mail.example.com');
    assert.match(srcs[3], /^data:image\/gif;base64,/, 'no usable URL: the blank image');
    const fallback = decodeURIComponent(srcs[1].split(',')[1]);
    assert.match(fallback, /width="24" height="24"/);
    assert.match(fallback, /fill="#5cff7a"/);
    assert.deepEqual(served.sort(), [SITE_FAVICON + 'docs.example.org', SITE_FAVICON + 'hirek.example.hu', SITE_FAVICON + 'mail.example.com']);
    assert.deepEqual(requests.filter((u) => !u.startsWith(server.origin) && !u.startsWith(SITE_FAVICON) && !u.startsWith('data:')), []);
    assert.deepEqual(await p.evaluate(() => Object.keys(localStorage)), ['other.key']);
    await p.evaluate(() => localStorage.clear());
    await p.close();
  });

  it('opens the add dialog and sends shortcut.add with the normalised fields', async () => {
    const cases = [
      { url: 'example.org/a', title: '', keyword: '', sent: { url: 'https://example.org/a', title: 'https://example.org/a', keyword: null } },
      { url: '  http://old.example  ', title: '  Régi  ', keyword: ' r ', sent: { url: 'http://old.example', title: 'Régi', keyword: 'r' } },
      { url: 'HTTPS://Up.example', title: 'Up', keyword: '', sent: { url: 'HTTPS://Up.example', title: 'Up', keyword: null } },
    ];
    for (const c of cases) {
      const p = await open({ shortcuts: SHORTCUTS.slice(0, 1) });
      await p.click('#btnPlus');
      await p.waitForSelector('#shortcutModal.modal-open');
      assert.equal(await p.locator('#shortcutModalTitle').textContent(), 'Oldal mentése');
      assert.equal(await p.inputValue('#shortcutUrl'), 'https://');
      assert.equal(await p.inputValue('#shortcutTitle'), '');
      await p.waitForFunction(() => document.activeElement && document.activeElement.id === 'shortcutUrl');
      await p.fill('#shortcutUrl', c.url);
      await p.fill('#shortcutTitle', c.title);
      await p.fill('#shortcutKeyword', c.keyword);
      await p.click('#shortcutSave');
      assert.deepEqual(await messages(p), [{ type: 'shortcut.add', payload: c.sent }]);
      assert.equal(await p.locator('.card .card-url').first().textContent(), new URL(c.sent.url).hostname);
      assert.equal(await p.locator('.card .card-open').first().getAttribute('title'), c.sent.url);
      await p.waitForSelector('#shortcutModal', { state: 'hidden' });
      await p.close();
    }
  });

  it('does nothing on an empty URL, and closes on cancel and on the backdrop without sending', async () => {
    const p = await open({ shortcuts: [] });
    await p.click('#btnPlus');
    await p.fill('#shortcutUrl', '   ');
    await p.click('#shortcutSave');
    assert.equal(await p.locator('#shortcutModal').isVisible(), true);
    await p.click('#shortcutCancel');
    await p.waitForSelector('#shortcutModal', { state: 'hidden' });
    await p.click('#btnPlus');
    await p.waitForSelector('#shortcutModal.modal-open');
    await p.mouse.click(10, 10);
    await p.waitForSelector('#shortcutModal', { state: 'hidden' });
    assert.deepEqual(await messages(p), []);
    await p.close();
  });

  async function editCard(p, index) {
    await p.locator('.card').nth(index).hover();
    await p.locator('.card').nth(index).locator('.card-more').click();
    await p.locator('.card').nth(index).getByText('Szerkesztés').click();
    await p.waitForSelector('#shortcutModal.modal-open');
  }

  it('an edit that keeps the address is one add (the store updates the row); a new address removes the old first', async () => {
    const p = await open({ shortcuts: SHORTCUTS });
    await editCard(p, 1);
    assert.equal(await p.locator('#shortcutModalTitle').textContent(), 'Gyorselérés szerkesztése');
    assert.equal(await p.inputValue('#shortcutUrl'), 'https://docs.example.org/guide');
    await p.fill('#shortcutTitle', 'Dokumentáció');
    await p.fill('#shortcutKeyword', 'doc');
    await p.press('#shortcutKeyword', 'Enter');
    assert.deepEqual(await messages(p), [
      { type: 'shortcut.add', payload: { url: 'https://docs.example.org/guide', title: 'Dokumentáció', keyword: 'doc' } },
    ]);
    const titles = await p.locator('.card .card-title').allTextContents();
    assert.deepEqual(titles, ['Dokumentáció', 'Hírek', '<img src=x onerror=alert(1)> Levelek']);
    await p.waitForSelector('#shortcutModal', { state: 'hidden' });

    await clearMessages(p);
    await editCard(p, 1);  // Hírek, keyword "h"
    await p.fill('#shortcutUrl', 'https://hirek2.example.hu/');
    await p.press('#shortcutUrl', 'Enter');
    assert.deepEqual(await messages(p), [
      { type: 'shortcut.remove', payload: { id: 11 } },
      { type: 'shortcut.add', payload: { url: 'https://hirek2.example.hu/', title: 'Hírek', keyword: 'h' } },
    ]);
    await p.close();
  });

  it('refuses in the dialog a keyword another card holds, sending nothing and keeping the card', async () => {
    for (const typed of ['h', ' H ']) {
      const p = await open({ shortcuts: SHORTCUTS });
      await editCard(p, 1);  // docs, no keyword
      await p.fill('#shortcutUrl', 'https://docs.example.org/other');
      await p.fill('#shortcutKeyword', typed);
      await p.click('#shortcutSave');
      assert.deepEqual(await messages(p), [], typed);
      assert.equal(await p.locator('#shortcutModal').isVisible(), true);
      assert.equal(await p.locator('#shortcutError').textContent(), 'Ezt a kulcsszót már használja: Hírek');
      assert.deepEqual(await p.locator('.card .card-url').allTextContents(),
        ['hirek.example.hu', 'docs.example.org', 'mail.example.com']);
      // The card's own keyword is not a clash.
      await p.fill('#shortcutKeyword', '');
      await p.click('#shortcutSave');
      assert.equal((await messages(p)).length, 2);
      await p.close();
    }
  });

  it('a refusal from the shell undoes the change, restores the removed shortcut and says why', async () => {
    const p = await open({ shortcuts: SHORTCUTS });
    await editCard(p, 0);  // Hírek, keyword "h"
    await p.fill('#shortcutUrl', 'https://uj.example.hu/');
    await p.fill('#shortcutKeyword', 'uj');
    await p.click('#shortcutSave');
    assert.deepEqual((await messages(p)).map((m) => m.type), ['shortcut.remove', 'shortcut.add']);
    await clearMessages(p);
    const error = 'Ez a kulcsszó már foglalt másik URL-hez: uj';
    await p.evaluate((e) => window.velko.recv({ type: 'shortcut.add.result', payload: { ok: false, error: e } }), error);
    // The removed row comes back as it was; the page no longer shows the refused card.
    assert.deepEqual(await messages(p), [
      { type: 'shortcut.add', payload: { url: 'https://hirek.example.hu/', title: 'Hírek', keyword: 'h' } },
    ]);
    assert.deepEqual(await p.locator('.card .card-open').evaluateAll((els) => els.map((e) => e.title)),
      ['https://hirek.example.hu/', 'https://docs.example.org/guide', 'https://mail.example.com/']);
    assert.equal(await p.locator('#notice').textContent(), 'Nem sikerült menteni: ' + error);
    assert.equal(await p.locator('#notice').isVisible(), true);
    // The restore reloads the page; the reason is still shown after it. The page reads it
    // from its storage only once its first frames are drawn: wait for that.
    const settled = () => p.evaluate(() => new Promise((resolve) => {
      const done = () => setTimeout(resolve, 0);  // after the task the settling queued
      if (document.documentElement.classList.contains('settled')) done();
      else new MutationObserver((_, o) => { if (document.documentElement.classList.contains('settled')) { o.disconnect(); done(); } })
        .observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    }));
    await p.reload();
    await settled();
    assert.equal(await p.locator('#notice').textContent(), 'Nem sikerült menteni: ' + error);
    await p.reload();
    await settled();
    assert.equal(await p.locator('#notice').isVisible(), false, 'said once');
    await p.close();
  });

  it('refuses an address without a host in the dialog', async () => {
    for (const url of ['https://', 'http://', '   https://   ']) {
      const p = await open({ shortcuts: SHORTCUTS });
      await p.click('#btnPlus');
      await p.waitForSelector('#shortcutModal.modal-open');
      await p.fill('#shortcutUrl', url);
      await p.click('#shortcutSave');
      assert.deepEqual(await messages(p), [], url);
      assert.equal(await p.locator('#shortcutError').textContent(), 'Adj meg egy webcímet, például: pelda.hu');
      assert.equal(await p.locator('.card').count(), 3);
      assert.deepEqual(p.errors, []);
      await p.close();
    }
  });

  it('closing the dialog under reduced motion leaves no listener behind', async () => {
    const p = await browser.context.newPage();
    await p.emulateMedia({ reducedMotion: 'reduce' });
    await p.addInitScript(IPC_STUB);
    // Counts the transitionend listeners the dialog holds.
    await p.addInitScript(() => {
      const add = EventTarget.prototype.addEventListener;
      const remove = EventTarget.prototype.removeEventListener;
      window.__transitionListeners = 0;
      EventTarget.prototype.addEventListener = function (type, fn, o) {
        if (type === 'transitionend' && this.id === 'shortcutModal') window.__transitionListeners++;
        return add.call(this, type, fn, o);
      };
      EventTarget.prototype.removeEventListener = function (type, fn, o) {
        if (type === 'transitionend' && this.id === 'shortcutModal') window.__transitionListeners--;
        return remove.call(this, type, fn, o);
      };
    });
    await p.goto(server.set('/newtab-rm/', page({ shortcuts: SHORTCUTS })));
    for (let i = 0; i < 3; i++) {
      await p.click('#btnPlus');
      await p.click('#shortcutCancel');
      await p.waitForSelector('#shortcutModal', { state: 'hidden' });
    }
    assert.equal(await p.evaluate(() => window.__transitionListeners), 0);
    await p.close();
  });

  it('is drawn in the theme the setting names, under the opposite system scheme too', async () => {
    const cases = [
      { theme: 'light', scheme: 'dark', bg: 'rgb(244, 245, 246)' },
      { theme: 'dark', scheme: 'light', bg: 'rgb(14, 15, 16)' },
      { theme: 'system', scheme: 'light', bg: 'rgb(244, 245, 246)' },
      { theme: 'system', scheme: 'dark', bg: 'rgb(14, 15, 16)' },
    ];
    for (const c of cases) {
      const p = await open({ shortcuts: SHORTCUTS }, { theme: c.theme, colorScheme: c.scheme });
      assert.equal(await p.evaluate(() => getComputedStyle(document.body).backgroundColor), c.bg, JSON.stringify(c));
      await p.close();
    }
  });

  it('cards are wide enough for a title and a host', async () => {
    const p = await open({ shortcuts: [
      { id: 1, url: 'https://www.napi-hirek.example.hu/', title: 'Napi hírek és időjárás', keyword: null },
    ] });
    const cut = await p.$$eval('.card .card-title, .card .card-url', (els) => els.map((e) => [e.textContent, e.scrollWidth > e.clientWidth]));
    assert.deepEqual(cut, [['Napi hírek és időjárás', false], ['www.napi-hirek.example.hu', false]]);
    await p.close();
  });

  it('the first focus of the dialog leaves a field the user is already typing in alone', async () => {
    const p = await open({ shortcuts: SHORTCUTS });
    await p.evaluate(() => {
      document.getElementById('btnPlus').click();
      document.getElementById('shortcutTitle').focus();
    });
    await sleep(200);
    assert.equal(await p.evaluate(() => document.activeElement.id), 'shortcutTitle');
    await p.keyboard.type('Saját');
    assert.equal(await p.inputValue('#shortcutTitle'), 'Saját');
    assert.equal(await p.inputValue('#shortcutUrl'), 'https://');
    await p.close();
  });

  it('card menus: one open at a time, closed by any click elsewhere', async () => {
    const p = await open({ shortcuts: SHORTCUTS });
    const menus = p.locator('.card-menu');
    await p.locator('.card').nth(0).hover();
    await p.locator('.card-more').nth(0).click();
    assert.deepEqual(await menus.evaluateAll((m) => m.map((x) => !x.hidden)), [true, false, false]);
    await p.locator('.card').nth(2).hover();
    await p.locator('.card-more').nth(2).click();
    assert.deepEqual(await menus.evaluateAll((m) => m.map((x) => !x.hidden)), [false, false, true]);
    await p.locator('.card-more').nth(2).click();
    assert.deepEqual(await menus.evaluateAll((m) => m.map((x) => !x.hidden)), [false, false, false]);
    await p.locator('.card-more').nth(1).click();
    await p.mouse.click(5, 700);
    assert.deepEqual(await menus.evaluateAll((m) => m.map((x) => !x.hidden)), [false, false, false]);
    assert.deepEqual(await messages(p), []);
    await p.close();
  });

  for (const reducedMotion of ['no-preference', 'reduce']) {
    it(`delete sends shortcut.remove exactly once (${reducedMotion} motion)`, async () => {
      const p = await open({ shortcuts: SHORTCUTS }, { reducedMotion });
      await p.locator('.card').nth(0).hover();
      await p.locator('.card-more').nth(0).click();
      await p.locator('.card').nth(0).getByText('Törlés').click();
      if (reducedMotion === 'reduce') {
        assert.deepEqual(await messages(p), [{ type: 'shortcut.remove', payload: { id: 11 } }]);
      } else {
        assert.equal(await p.locator('.card-leaving').count(), 1);
      }
      await sleep(400);
      assert.deepEqual(await messages(p), [{ type: 'shortcut.remove', payload: { id: 11 } }]);
      assert.equal(await p.locator('.card').count(), 2);
      await p.close();
    });
  }

  it('a card click opens its URL in the same view', async () => {
    const target = `${server.origin}/typed`;
    const p = await open({ shortcuts: [{ id: 1, url: target, title: 'Helyi', keyword: null }] });
    await Promise.all([p.waitForURL(target), p.click('.card-open')]);
    await p.close();
  });

  it('works without window.ipc', async () => {
    const p = await open({ shortcuts: SHORTCUTS }, { ipc: false });
    await p.click('#btnPlus');
    await p.fill('#shortcutUrl', 'example.net');
    await p.click('#shortcutSave');
    assert.equal(await p.locator('.card').count(), 4);
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  for (const scheme of ['dark', 'light']) {
    it(`screenshot (${scheme})`, async () => {
      const many = [
        ...SHORTCUTS,
        { id: 14, url: 'https://a-very-long-host-name-for-testing.example.com/path/that/keeps/going', title: 'Egy nagyon hosszú cím, amely nem fér ki a kártyára', keyword: null },
        { id: 15, url: 'https://video.example.net/', title: 'Videók', keyword: 'v' },
      ];
      const p = await browser.context.newPage();
      await p.emulateMedia({ reducedMotion: 'reduce', colorScheme: scheme });
      await p.addInitScript(IPC_STUB);
      await p.route(SITE_FAVICON + '**', fakeFavicon);
      await p.goto(server.set('/newtab-shot/', page({ shortcuts: many, logo_data_uri: LOGO })));
      await p.waitForFunction(() => [...document.querySelectorAll('.card-icon img')].every((i) => i.complete && i.naturalWidth > 0));
      await p.evaluate(() => localStorage.clear());
      await shot(p, `newtab-${scheme}`);
      await p.click('#btnPlus');
      await p.waitForSelector('#shortcutModal.modal-open');
      await shot(p, `newtab-dialog-${scheme}`);
      await p.close();
      const empty = await open({ shortcuts: [] }, { colorScheme: scheme, reducedMotion: 'reduce' });
      await shot(empty, `newtab-empty-${scheme}`);
      await empty.close();
    });
  }
});
