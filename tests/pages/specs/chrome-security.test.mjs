// Chrome page: the connection-security mark left of the address, in both themes.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, sleep, shot, screenshotPath } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

async function navTo(page, url) {
  await recv(page, { type: 'nav.update', payload: { url, can_back: false, can_forward: false } });
  await sleep(80);
}

function mark(page) {
  return page.$eval('#omniSecurity', (e) => ({
    shown: !e.hidden && getComputedStyle(e).display !== 'none',
    text: document.getElementById('omniSecurityText').textContent,
    lock: getComputedStyle(e.querySelector('.omni-lock')).display !== 'none',
    title: e.title,
  }));
}

describe('connection security mark', () => {
  test('https shows a lock, http warns, internal pages carry the browser\'s mark, others nothing', async () => {
    const page = await fx.open('/chrome');
    const cases = [
      ['https://bank.example/login', { shown: true, text: '', lock: true, title: 'Biztonságos kapcsolat (HTTPS)' }],
      ['HTTP://plain.example/', { shown: true, text: 'Nem biztonságos', lock: false }],
      ['http://127.0.0.1:8080/form', { shown: true, text: 'Nem biztonságos', lock: false }],
      ['velko://localhost/settings/', { shown: true, text: 'VELKO', lock: false, title: 'A VELKO saját oldala' }],
      ['velko://localhost/newtab/', { shown: false }],
      ['file:///tmp/a.html', { shown: false }],
      ['about:blank', { shown: false }],
      ['https://xn--hello-<img src=x onerror=alert(1)>/', { shown: true, text: '', lock: true }],
    ];
    for (const [url, want] of cases) {
      await navTo(page, url);
      const got = await mark(page);
      for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${url}: ${k}`);
    }
    assert.equal(await page.$$eval('#omniBox img', (l) => l.length), 0, 'the address never becomes markup');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('a refused certificate is never shown as secure, whatever the scheme', async () => {
    const page = await fx.open('/chrome');
    await recv(page, { type: 'nav.update', payload: { url: 'https://127.0.0.1:8443/bent', can_back: false,
      can_forward: false, certificate_error: true } });
    await sleep(80);
    assert.deepEqual(await mark(page), { shown: true, text: 'Nem biztonságos', lock: false,
      title: 'A webhely tanúsítványa hibás: a kapcsolat nem biztonságos.' });
    await navTo(page, 'https://127.0.0.1:8443/bent');
    assert.equal((await mark(page)).lock, true, 'the next update without the flag is an ordinary https page');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screenshots, ${theme}`, async () => {
      const page = await fx.open(`/chrome?theme=${theme}`, { colorScheme: theme, viewport: { width: 1000, height: 90 } });
      for (const [name, url] of [['insecure', 'http://plain.example/urlap'], ['secure', 'https://bank.example/'],
        ['internal', 'velko://localhost/settings/']]) {
        await navTo(page, url);
        // The lock alone has no text for the contrast check to measure.
        if (name === 'secure') await page.screenshot({ path: screenshotPath(`chrome-security-${name}-${theme}`) });
        else await shot(page, `chrome-security-${name}-${theme}`);
      }
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    });
  }
});
