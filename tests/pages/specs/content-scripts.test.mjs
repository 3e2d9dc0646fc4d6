import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, IPC_STUB, messages as posted, clearMessages } from '../lib/browser.mjs';
import { contentInitScript, resource, startServer, sleep } from '../lib/fixture-server.mjs';

const PLAIN_PAGE = `<!doctype html><html><head><title>t</title></head><body>
<h1>Egy oldal</h1><input id="field"><div class="ads" id="ad1">hirdetés</div><div id="cookie-banner">süti</div>
<div class="news-ad-banner-x" id="ad2">x</div><div id="keep">tartalom</div>
<article>${'<p>Egy hosszabb bekezdés, hogy az oldal cikknek látsszon: az olvasó gombot csak ott kínáljuk, ahol van mit olvasni, a címlapokon és az alkalmazásokban nem.</p>'.repeat(8)}</article>
<script>
  window.__keys = [];
  window.addEventListener('keydown', (e) => window.__keys.push({ key: e.key, prevented: e.defaultPrevented }));
  window.__clicks = 0;
  document.addEventListener('click', () => window.__clicks++);
</script></body></html>`;

const BUTTON = '#__velko_reader_side_btn';
// The article verdict ("reader.available") is posted on its own as a document starts and
// loads (reader-mode.test.mjs checks it); these tests look at keys and the button.
const messages = async (p) => (await posted(p)).filter((m) => m.type !== 'reader.available');

describe('content scripts', () => {
  let browser;
  let server;
  before(async () => {
    browser = await launch();
    server = await startServer({
      '/page': PLAIN_PAGE,
      // A front page: short teasers in cards, nothing that reads like one article.
      '/portal': '<!doctype html><body>' +
        Array.from({ length: 20 }, (_, i) => `<div class="card"><h3>Hír ${i}</h3><p>Rövid ajánló a(z) ${i}. cikkhez.</p></div>`).join('') +
        '</body>',
      '/cookie': (req, res) => {
        res.writeHead(200, { 'content-type': 'text/html', 'set-cookie': 'a=1; Path=/' });
        res.end('<!doctype html><body>süti oldal</body>');
      },
      '/strict': (req, res) => {
        // A policy without 'unsafe-inline': style attributes written as text are refused.
        res.writeHead(200, {
          'content-type': 'text/html; charset=utf-8',
          'content-security-policy': "default-src 'none'; style-src 'self'; script-src 'self'",
        });
        res.end('<!doctype html><html><head><title>szigorú</title></head><body><h1>Szigorú oldal</h1>' +
          '<article>' + '<p>Ez egy hosszabb bekezdés, hogy az olvasó nézetnek legyen mit mutatnia, és hogy az oldal cikknek látsszon a gyors próbán is, amely a hosszú bekezdéseket számolja.</p>'.repeat(12) + '</article></body></html>');
      },
      '/echo': (req, res) => {
        res.writeHead(200, { 'content-type': 'text/plain' });
        res.end(req.headers.cookie || '');
      },
    });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  it('the scripts open with their fixed first lines and parse on their own', () => {
    const first = (name) => resource(name).split('\n')[0];
    assert.equal(first('content_init.js'), '// VELKO content init — minden megnyitott oldalba injektálva.');
    assert.equal(first('reader.js'), '// VELKO olvasó mód — readability-szerű extrakció, dependency nélkül.');
    for (const name of ['content_init.js', 'cosmetic.js', 'cookie_lock.js', 'reader.js']) {
      assert.doesNotThrow(() => new Function(resource(name)), name);
      assert.doesNotMatch(resource(name), /innerHTML|insertAdjacentHTML|document\.write/, name);
    }
  });

  async function open(path = '/page', flags = {}, { times = 1, ipc = true } = {}) {
    const p = await browser.context.newPage();
    if (ipc) await p.addInitScript(IPC_STUB);
    for (let i = 0; i < times; i++) await p.addInitScript(contentInitScript(flags));
    const errors = [];
    p.on('pageerror', (e) => errors.push(e));
    p.errors = errors;
    await p.goto(path.startsWith('http') || path.startsWith('about:') ? path : server.origin + path);
    return p;
  }

  const KEYS = [
    ['Control+t', { type: 'tab.new' }],
    ['Control+Shift+T', { type: 'tab.reopen' }],
    ['Control+w', { type: 'tab.close.active' }],
    ['Control+Shift+W', { type: 'tab.close.active' }],
    ['Control+l', { type: 'focus.omnibox' }],
    ['Control+r', { type: 'nav.reload' }],
    ['Control+d', { type: 'bookmark.toggle' }],
    ['Control+Tab', { type: 'tab.cycle', payload: { backwards: false } }],
    ['Control+Shift+Tab', { type: 'tab.cycle', payload: { backwards: true } }],
    ['F5', { type: 'nav.reload' }],
    ['F12', { type: 'devtools.toggle' }],
    ['Alt+ArrowLeft', { type: 'nav.back' }],
    ['Alt+ArrowRight', { type: 'nav.forward' }],
    ['Alt+q', { type: 'shortcut.palette' }],
    ['Alt+Shift+Q', { type: 'shortcut.palette' }],
    ['Control+f', { type: 'find.open' }],
    ['F3', { type: 'find.next', payload: { backwards: false } }],
    ['Shift+F3', { type: 'find.next', payload: { backwards: true } }],
    ['Control+Shift+F', null],
    ['Control+Equal', { type: 'zoom.in' }],
    ['Control+NumpadAdd', { type: 'zoom.in' }],
    ['Control+Minus', { type: 'zoom.out' }],
    ['Control+Digit0', { type: 'zoom.reset' }],
    ['a', null],
    ['Shift+A', null],
    ['Control+x', null],
    ['Alt+t', null],
    ['ArrowLeft', null],
    ['F4', null],
    ['Enter', null],
  ];

  for (const times of [1, 2]) {
    it(`forwards the shortcut table and leaves other keys alone (injected ${times}×)`, async () => {
      const p = await open('/page', {}, { times });
      await p.click('#field');
      for (const [key, expected] of KEYS) {
        await clearMessages(p);
        await p.evaluate(() => { window.__keys.length = 0; });
        await p.keyboard.press(key);
        assert.deepEqual(await messages(p), expected ? [expected] : [], key);
        const seen = await p.evaluate(() => window.__keys.slice());
        const last = seen[seen.length - 1];
        assert.equal(last.prevented, !!expected, key);
      }
      // Typing reaches the field untouched.
      await p.fill('#field', '');
      await p.keyboard.type('Árvíztűrő @ Tükör');
      assert.equal(await p.inputValue('#field'), 'Árvíztűrő @ Tükör');
      await p.close();
    });
  }

  it('ignores AltGr characters, also when they arrive with Ctrl and Alt set', async () => {
    const p = await open();
    const results = await p.evaluate(() =>
      [{ key: '@' }, { key: '@', ctrlKey: true, altKey: true }, { key: 'ł', ctrlKey: true, altKey: true }, { key: undefined, ctrlKey: true }].map((init) => {
        const e = new KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true });
        window.dispatchEvent(e);
        return e.defaultPrevented;
      })
    );
    assert.deepEqual(results, [false, false, false, false]);
    assert.deepEqual(await messages(p), []);
    await p.close();
  });

  it('posts nothing for what a page script does: synthetic keys, clicks on the button', async () => {
    const p = await open();
    await p.waitForSelector(BUTTON);
    const prevented = await p.evaluate((sel) => {
      const out = [];
      for (const init of [{ key: 't', ctrlKey: true }, { key: 'w', ctrlKey: true }, { key: 'Tab', ctrlKey: true }, { key: 'q', altKey: true }, { key: 'F5' }]) {
        const e = new KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true });
        document.getElementById('field').dispatchEvent(e);
        out.push(e.defaultPrevented);
      }
      document.querySelector(sel).click();
      document.querySelector(sel).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
      return out;
    }, BUTTON);
    assert.deepEqual(prevented, [false, false, false, false, false]);
    assert.deepEqual(await messages(p), []);
    // The same key and click from a person still count.
    await p.click('#field');
    await p.keyboard.press('Control+t');
    await p.click(BUTTON);
    assert.deepEqual(await messages(p), [{ type: 'tab.new' }, { type: 'reader.toggle' }]);
    await p.close();
  });

  it('the reader button and the toast keep their look on a page with a strict style policy', async () => {
    const p = await open('/strict');
    const violations = [];
    await p.exposeFunction('__violation', (d) => violations.push(d));
    await p.evaluate(() => document.addEventListener('securitypolicyviolation', (e) => window.__violation(e.violatedDirective)));
    const btn = p.locator(BUTTON);
    await btn.waitFor();
    const look = (sel) =>
      p.evaluate((s) => {
        const cs = getComputedStyle(document.querySelector(s));
        return {
          position: cs.position, width: cs.width, height: cs.height, top: cs.top, right: cs.right, radius: cs.borderTopLeftRadius,
          background: cs.backgroundColor, opacity: cs.opacity, zIndex: cs.zIndex, display: cs.display,
          shadow: cs.boxShadow !== 'none', pointerEvents: cs.pointerEvents, left: cs.left,
        };
      }, sel);
    const b = await look(BUTTON);
    assert.deepEqual(
      [b.position, b.width, b.height, b.top, b.right, b.radius, b.background, b.opacity, b.zIndex, b.display, b.shadow],
      ['fixed', '36px', '36px', '16px', '16px', '50%', 'rgba(255, 255, 255, 0.92)', '0.78', '2147483646', 'flex', true]
    );
    const box = await btn.boundingBox();
    assert.deepEqual([box.width, box.height, Math.round(box.y), Math.round(1200 - box.x - box.width)], [36, 36, 16, 16]);
    await btn.hover();
    await p.waitForFunction((s) => getComputedStyle(document.querySelector(s)).opacity === '1', BUTTON);
    const svg = await p.evaluate((s) => getComputedStyle(document.querySelector(s + ' svg')).display, BUTTON);
    assert.equal(svg, 'block');

    // The reader's toast, shown by the reader script as the shell runs it.
    await p.evaluate(resource('reader.js'));
    await p.waitForFunction(() => {
      const el = document.getElementById('__velko_reader_flash');
      return el && getComputedStyle(el).opacity === '1';
    });
    const t = await look('#__velko_reader_flash');
    assert.deepEqual(
      [t.position, t.top, t.zIndex, t.pointerEvents, t.shadow, t.background],
      ['fixed', '18px', '2147483647', 'none', true, 'rgba(255, 255, 255, 0.97)']
    );
    assert.notEqual(t.radius, '0px');
    const tbox = await p.locator('#__velko_reader_flash').boundingBox();
    assert.ok(Math.abs(tbox.x + tbox.width / 2 - 600) <= 1, `the toast is centred: ${JSON.stringify(tbox)}`);
    assert.deepEqual(violations.filter((v) => v.startsWith('style-src')), [], 'no style was refused');
    await p.close();
  });

  it('works silently without window.ipc', async () => {
    const p = await open('/page', {}, { ipc: false });
    await p.keyboard.press('Control+t');
    await p.click(BUTTON);
    assert.deepEqual(p.errors, []);
    assert.equal(await p.evaluate(() => window.__keys.find((k) => k.key === 't').prevented), true);
    await p.close();
  });

  it('is idempotent: one listener, one button, one set of hints, one style element', async () => {
    const p = await open('/page', {}, { times: 3 });
    await p.evaluate((src) => (0, eval)(src), contentInitScript());
    await p.keyboard.press('Control+d');
    assert.deepEqual(await messages(p), [{ type: 'bookmark.toggle' }]);
    assert.equal(await p.locator(BUTTON).count(), 1);
    assert.equal(await p.locator('link[rel="preconnect"]').count(), 5);
    assert.equal(await p.locator('link[rel="dns-prefetch"]').count(), 5);
    assert.equal(await p.locator('style[data-velko="cosmetic-blocker"]').count(), 1);
    const hints = await p.evaluate(() => [...document.querySelectorAll('link[rel="preconnect"]')].map((l) => [l.href, l.crossOrigin]));
    for (const [href, cors] of hints) {
      assert.match(href, /^https:\/\/[a-z0-9.-]+\/$/);
      assert.equal(cors, 'anonymous');
    }
    await p.close();
  });

  it('shows the reader button on web pages and sends reader.toggle on click', async () => {
    const p = await open();
    const btn = p.locator(BUTTON);
    assert.equal(await btn.getAttribute('title'), 'Olvasó nézet (ki/be)');
    assert.equal(await btn.getAttribute('aria-label'), 'Olvasó nézet');
    assert.equal(await btn.getAttribute('type'), 'button');
    assert.equal(await btn.locator('svg').getAttribute('width'), '18');
    const box = await btn.boundingBox();
    assert.deepEqual([box.width, box.height, Math.round(box.y), Math.round(1200 - box.x - box.width)], [36, 36, 16, 16]);
    // Page styles cannot move it.
    await p.addStyleTag({ content: 'button { position: static !important; display: none !important; }' });
    assert.equal(await btn.isVisible(), true);
    await btn.click();
    assert.deepEqual(await messages(p), [{ type: 'reader.toggle' }]);
    assert.equal(await p.evaluate(() => window.__clicks), 0);
    await p.close();
  });

  it('offers the button only once the page has loaded and reads like an article', async () => {
    const portal = await open('/portal');
    await portal.waitForFunction(() => document.readyState === 'complete');
    await portal.evaluate(() => document.body.appendChild(document.createElement('div')));
    await sleep(50);
    assert.equal(await portal.locator(BUTTON).count(), 0, 'a front page of teasers gets no button');
    assert.equal(await portal.locator('.card').count(), 20);
    await portal.close();
    const article = await open('/page');
    await article.waitForSelector(BUTTON);
    await article.close();
  });

  it('the switch hides and restores the button; the observer respects it', async () => {
    const p = await open();
    const shellSwitch = (v) =>
      `window.__VELKO_READER_SIDE_BUTTON__=${v};if(typeof window.__velkoSetReaderSideButton==='function')window.__velkoSetReaderSideButton(${v});`;
    await p.evaluate(shellSwitch(false));
    assert.equal(await p.locator(BUTTON).count(), 0);
    await p.evaluate(() => document.body.appendChild(document.createElement('div')));
    await sleep(50);
    assert.equal(await p.locator(BUTTON).count(), 0);
    await p.evaluate(shellSwitch(true));
    assert.equal(await p.locator(BUTTON).count(), 1);
    // Single-page-application swaps: the body's children, then the body itself.
    await p.evaluate(() => document.body.replaceChildren(Object.assign(document.createElement('p'), { textContent: 'új nézet' })));
    await p.waitForSelector(BUTTON);
    await p.evaluate(() => document.documentElement.replaceChild(document.createElement('body'), document.body));
    await p.waitForSelector('body > ' + BUTTON);
    assert.equal(await p.locator(BUTTON).count(), 1);
    await p.close();

    const q = await open('/page', { readerButton: false });
    assert.equal(await q.locator(BUTTON).count(), 0);
    await q.evaluate(() => document.body.appendChild(document.createElement('div')));
    await sleep(50);
    assert.equal(await q.locator(BUTTON).count(), 0);
    await q.close();
  });

  it('never shows the button on internal pages and removes a leftover one', async () => {
    const leftover = `<!doctype html><body><p>belső</p><button id="__velko_reader_side_btn">régi</button></body>`;
    for (const url of ['http://velko.localhost/newtab/', 'http://velko.settings/', 'http://VELKO.NEWTAB/', 'http://velko.localhost/history/', 'http://velko.history/', 'about:blank']) {
      const p = await browser.context.newPage();
      await p.addInitScript(IPC_STUB);
      await p.addInitScript(contentInitScript());
      // Internal hosts are answered here; nothing leaves the machine.
      await p.route('http://velko.*/**', (r) => r.fulfill({ contentType: 'text/html', body: leftover }));
      await p.goto(url);
      assert.equal(await p.evaluate(() => window.__velko_init_done), true, url);
      await p.evaluate(() => document.body.appendChild(document.createElement('div')));
      await sleep(50);
      assert.equal(await p.locator(BUTTON).count(), 0, url);
      await p.close();
    }
  });

  it('cosmetic hiding follows its flag and switch', async () => {
    const p = await open();
    const hidden = () => p.evaluate(() => ['ad1', 'cookie-banner', 'ad2', 'keep'].map((id) => getComputedStyle(document.getElementById(id)).display === 'none'));
    const styles = () => p.locator('style[data-velko="cosmetic-blocker"]').count();
    assert.deepEqual(await hidden(), [true, true, true, false]);
    assert.equal(await styles(), 1);
    await p.evaluate(() => { window.__velkoSetCosmetic(true); window.__velkoSetCosmetic(true); });
    assert.equal(await styles(), 1);
    await p.evaluate(() => document.querySelector('style[data-velko]').remove());
    assert.equal(await styles(), 0);
    await p.evaluate(() => window.__velkoSetCosmetic(1));
    assert.equal(await styles(), 1);
    const off = "window.__VELKO_COSMETIC_ON__=false;if(typeof window.__velkoSetCosmetic==='function')window.__velkoSetCosmetic(false);";
    await p.evaluate(off);
    assert.equal(await styles(), 0);
    assert.deepEqual(await hidden(), [false, false, false, false]);
    assert.equal(await p.evaluate(() => window.__VELKO_COSMETIC_ON__), false);
    const css = await p.evaluate(() => {
      window.__velkoSetCosmetic(true);
      return document.querySelector('style[data-velko]').textContent;
    });
    assert.equal(css.split('{')[1], 'display:none !important; visibility:hidden !important;}');
    assert.equal(css.split('{')[0].split(',').length, 26);
    await p.close();

    const q = await open('/page', { cosmetic: false });
    assert.equal(await q.locator('style[data-velko="cosmetic-blocker"]').count(), 0);
    await q.close();
  });

  it('the cookie lock hides and blocks document.cookie until switched off', async () => {
    const p = await open('/cookie', { cookies: true });
    assert.equal(await p.evaluate(() => document.cookie), '');
    await p.evaluate(() => { document.cookie = 'b=2; path=/'; });
    await p.evaluate('window.__VELKO_BLOCK_COOKIES__=false;');
    assert.equal(await p.evaluate(() => document.cookie), 'a=1');
    await p.evaluate(() => { document.cookie = 'c=3; path=/'; });
    assert.equal(await p.evaluate(() => document.cookie), 'a=1; c=3');
    assert.equal(await p.evaluate(() => fetch('/echo').then((r) => r.text())), 'a=1; c=3');
    await p.evaluate('window.__VELKO_BLOCK_COOKIES__=true;');
    assert.equal(await p.evaluate(() => document.cookie), '');
    await p.context().clearCookies();
    await p.close();

    const q = await open('/cookie', { cookies: false });
    assert.equal(await q.evaluate(() => document.cookie), 'a=1');
    await q.context().clearCookies();
    await q.close();
  });
});
