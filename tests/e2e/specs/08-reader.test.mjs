// Reader mode on and off on an article page.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, sleep, typeAndEnter } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const para = (i) => `<p>Ez a(z) ${i}. bekezdés: a Balaton partján sétálva hosszan beszélgettünk a nyár ` +
  `eseményeiről, a fesztiválokról, a hajókról és a naplementéről, amely minden este más színben játszott.</p>`;
const server = await startServer({
  '/article': page('Nyári cikk', `<nav>menü menü menü</nav><div class="ad">hirdetés</div>
    <article><h1>Nyár a Balatonon</h1>${Array.from({ length: 12 }, (_, i) => para(i + 1)).join('')}</article>
    <footer>lábléc</footer>`),
  // A portal front page: many short teasers in cards, nothing that reads like one article.
  '/portal': page('Címlap', `<nav><a href="/">Címlap</a> <a href="/belfold">Belföld</a></nav>${
    Array.from({ length: 24 }, (_, i) => `<div class="card"><h3><a href="/c${i}">Hír ${i}</a></h3>` +
      `<p>Rövid ajánló a(z) ${i}. cikkhez, néhány szóval arról, miről szól.</p></div>`).join('')}`),
  // A policy without 'unsafe-inline': style attributes written as text are refused.
  '/strict': {
    ...page('Szigorú cikk', `<article><h1>Szigorú oldal</h1>${Array.from({ length: 12 }, (_, i) => para(i + 1)).join('')}</article>`),
    headers: { 'content-security-policy': "default-src 'none'; style-src 'self'; script-src 'self'" },
  },
});
after(() => server.close());

test('reader mode shows the article alone and turns off again', async () => {
  await withVelko('reader', { settings: { homepage: server.url('/article') } }, async (v) => {
    const article = await v.content(server.url('/article'));
    const original = await article.eval('document.body.innerText');
    assert.ok(original.includes('hirdetés'));
    const chrome = await v.chrome();
    await post(chrome, 'reader.toggle');
    await article.waitFor(`!document.body.innerText.includes('hirdetés') && document.body.innerText.includes('Nyár a Balatonon')`,
      { what: 'reader view' });
    v.screenshot('reader-on');
    await post(chrome, 'reader.toggle');
    await article.waitFor(`document.body.innerText.includes('hirdetés')`, { what: 'original page back' });
  });
});

test('on a page with a strict style policy the reader button and the toast keep their look', async () => {
  await withVelko('reader-strict', { settings: { homepage: server.url('/strict') } }, async (v) => {
    const strict = await v.content(server.url('/strict'));
    await strict.waitFor(`!!document.getElementById('__velko_reader_side_btn')`, { what: 'the reader button' });
    const look = (sel) => strict.eval(`(() => { const cs = getComputedStyle(document.querySelector(${JSON.stringify(sel)}));
      return [cs.position, cs.width, cs.height, cs.top, cs.borderTopLeftRadius, cs.zIndex]; })()`);
    assert.deepEqual(await look('#__velko_reader_side_btn'), ['fixed', '36px', '36px', '16px', '50%', '2147483646']);
    const chrome = await v.chrome();
    await post(chrome, 'reader.toggle');
    await strict.waitFor(`!!document.getElementById('__velko_reader_flash')`, { what: 'the toast' });
    const toast = await look('#__velko_reader_flash');
    assert.deepEqual([toast[0], toast[3], toast[5]], ['fixed', '18px', '2147483647']);
    v.screenshot('reader-strict-csp');
  });
});

// The address-bar icon follows the page: offered on an article, withdrawn on a portal's
// front page, offered again when the article comes back.
test('the address-bar reader icon is offered on articles only', async () => {
  await withVelko('reader-offer', { settings: { homepage: server.url('/article') } }, async (v) => {
    let page = await v.content(server.url('/article'));
    const chrome = await v.chrome();
    const shown = `(() => { const b = document.getElementById('readerBtn'); return !!b && !b.hidden && b.getClientRects().length > 0; })()`;
    const sideButton = `!!document.getElementById('__velko_reader_side_btn')`;
    await chrome.waitFor(shown, { what: 'reader icon on the article' });
    await page.waitFor(sideButton, { what: 'the side button on the article' });
    v.screenshot('reader-offer-article');
    await typeAndEnter(chrome, '#omnibox', server.url('/portal'));
    page = await v.content(server.url('/portal'));
    await chrome.waitFor(`!${shown}`, { what: 'no reader icon on the portal page' });
    // The verdict has settled, not just been withdrawn for the loading document.
    await page.waitFor(`document.readyState === 'complete'`, { what: 'the portal page loaded' });
    await sleep(1000);
    assert.equal(await chrome.eval(shown), false);
    assert.equal(await page.eval(sideButton), false, 'no side button on the portal page');
    v.screenshot('reader-offer-portal');
    await typeAndEnter(chrome, '#omnibox', server.url('/article'));
    await v.content(server.url('/article'));
    await chrome.waitFor(shown, { what: 'reader icon back on the article' });
  });
});
