// The warning page a refused certificate stops at: what it says, its two buttons, the
// look in both themes (and with the system scheme), and that the address stays text.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, IPC_STUB, messages, shot } from '../lib/browser.mjs';
import { internalPageTemplate, fill, island, startServer, FAVICON_DATA_URI } from '../lib/fixture-server.mjs';

const TEMPLATE = internalPageTemplate('certificate_error.html');

const UNTRUSTED = {
  id: 3, host: '127.0.0.1', url: 'https://127.0.0.1:8443/bent', kind: 'untrusted',
  error_name: 'NET::ERR_CERT_AUTHORITY_INVALID',
  explanation: 'A webhely tanúsítványát nem megbízható kiadó állította ki, vagy maga a webhely írta alá (önaláírt tanúsítvány).',
  advice: 'Ha továbblép, a jelszavait mások is elolvashatják. A döntés csak a böngésző bezárásáig érvényes.',
  can_proceed: true,
};
const HSTS = { ...UNTRUSTED, id: 4, host: 'bank.example', url: 'https://bank.example/', kind: 'expired',
  error_name: 'NET::ERR_CERT_DATE_INVALID', explanation: 'A webhely tanúsítványa lejárt.',
  advice: 'A webhely megköveteli a biztonságos kapcsolatot, ezért nem lehet továbblépni.', can_proceed: false };

function page(data, theme = 'system') {
  return fill(TEMPLATE, {
    __VELKO_CERT_JSON__: island(data),
    __VELKO_FAVICON_DATA_URI__: FAVICON_DATA_URI,
    __VELKO_HTML_ATTR__: theme === 'system' ? '' : ` data-theme="${theme}"`,
  });
}

describe('certificate warning page', () => {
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

  async function open(data, { theme = 'system', colorScheme = 'dark' } = {}) {
    const p = await browser.context.newPage();
    await p.setViewportSize({ width: 1100, height: 720 });
    await p.emulateMedia({ colorScheme, reducedMotion: 'reduce' });
    await p.addInitScript(IPC_STUB);
    const errors = [];
    p.on('pageerror', (e) => errors.push(e));
    await p.goto(server.set(`/cert-${data.id}-${theme}-${colorScheme}`, page(data, theme)));
    p.errors = errors;
    return p;
  }

  function shown(p) {
    return p.evaluate(() => ({
      title: document.title,
      heading: document.getElementById('title').textContent,
      host: document.getElementById('host').textContent,
      explanation: document.getElementById('explanation').textContent,
      proceed: !document.getElementById('proceed').hidden,
      proceedText: document.getElementById('proceed').textContent,
      back: document.getElementById('back').textContent,
      focused: document.activeElement && document.activeElement.id,
      url: document.getElementById('url').textContent,
      error: document.getElementById('errorName').textContent,
    }));
  }

  it('keeps its frame: placeholders, policy and no markup from data', () => {
    const count = (needle) => TEMPLATE.split(needle).length - 1;
    assert.equal(count('__VELKO_CERT_JSON__'), 1);
    assert.match(TEMPLATE, /<html lang="hu"__VELKO_HTML_ATTR__>/);
    assert.match(TEMPLATE, /http-equiv="Content-Security-Policy" content="default-src 'none';/);
    assert.doesNotMatch(TEMPLATE, /innerHTML|insertAdjacentHTML|document\.write/);
  });

  it('names the host and the problem; "Tovább" posts the stop it shows, "Vissza" goes back', async () => {
    const p = await open(UNTRUSTED);
    assert.deepEqual(await shown(p), {
      title: 'Biztonsági figyelmeztetés', heading: 'A kapcsolat nem biztonságos', host: '127.0.0.1',
      explanation: UNTRUSTED.explanation, proceed: true, proceedText: 'Tovább a webhelyre (nem biztonságos)',
      back: 'Vissza', focused: 'back', url: UNTRUSTED.url, error: 'NET::ERR_CERT_AUTHORITY_INVALID',
    });
    await p.click('#proceed');
    await p.click('#back');
    assert.deepEqual(await messages(p), [{ type: 'certificate.proceed', payload: { id: 3 } }, { type: 'nav.back' }]);
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  it('offers no way on where the engine forbids it', async () => {
    const p = await open(HSTS);
    const s = await shown(p);
    assert.equal(s.proceed, false);
    assert.equal(s.host, 'bank.example');
    assert.deepEqual(await messages(p), []);
    await p.close();
  });

  it('shows a hostile address as text', async () => {
    const p = await open({ ...UNTRUSTED, host: '<img src=x onerror="window.hacked=1">', url: 'https://x/</script><b>b</b>' });
    assert.equal((await shown(p)).host, '<img src=x onerror="window.hacked=1">');
    assert.equal(await p.evaluate(() => document.querySelectorAll('main img, main b').length), 0);
    assert.equal(await p.evaluate(() => window.hacked), undefined);
    await p.close();
  });

  for (const [theme, colorScheme] of [['dark', 'dark'], ['light', 'light'], ['system', 'light']]) {
    it(`screenshot, ${theme} theme (${colorScheme} system)`, async () => {
      const p = await open(UNTRUSTED, { theme, colorScheme });
      await p.evaluate(() => { document.querySelector('details').open = true; });
      await shot(p, `certificate-error-${theme}-${colorScheme}`);
      assert.deepEqual(p.errors, []);
      await p.close();
    });
  }
});
