// Reader mode on and off on an article page.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const para = (i) => `<p>Ez a(z) ${i}. bekezdés: a Balaton partján sétálva hosszan beszélgettünk a nyár ` +
  `eseményeiről, a fesztiválokról, a hajókról és a naplementéről, amely minden este más színben játszott.</p>`;
const server = await startServer({
  '/article': page('Nyári cikk', `<nav>menü menü menü</nav><div class="ad">hirdetés</div>
    <article><h1>Nyár a Balatonon</h1>${Array.from({ length: 12 }, (_, i) => para(i + 1)).join('')}</article>
    <footer>lábléc</footer>`),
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
