// Addresses as a person and a hostile page see them: a real site named like the alias
// hosts works like any other, a page cannot show an address it has not reached, a title
// that keeps changing is one history row, and host:port typed in the address box loads.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, click, typeAndEnter, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

let releaseSlow = null;
const server = await startServer({
  '/a': page('Velko példa', `<a id="link" href="/b">tovább</a>
    <form id="form" action="/c"><input name="q" value="keresés"></form>
    <a id="redirect" href="/r">átirányítás</a>`),
  '/b': page('Második', '<h1>b</h1>'),
  '/c': page('Űrlap', '<h1>c</h1>'),
  '/r': { status: 302, body: '', headers: { location: '/d' } },
  '/d': page('Átirányítva', '<h1>d</h1>'),
  '/tick': page('tick', '<h1>tick</h1>', `<script>
    let n = 0;
    (function next() { document.title = 'tick ' + n; n += 1; if (n < 300) setTimeout(next, 4); })();
  </script>`),
  '/start': page('Kezdet', '<a id="slow" href="/slow">lassú</a>'),
  '/slow': (req, res) => {
    // Answers only when the test says so: the navigation stays pending until then.
    releaseSlow = () => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>Lassú</title><h1>lassú</h1>');
    };
  },
  '/port': page('Port', '<h1>port</h1>'),
});
after(() => server.close());

const omnibox = `document.getElementById('omnibox').value`;

test('a site named velko.example works: links, forms and redirects', { timeout: 90000 }, async () => {
  const site = (path) => `http://velko.example${path}`;
  await withVelko('velko-example', { settings: { homepage: site('/a') }, hostMap: { 'velko.example': server.port } },
    async (v) => {
      let p = await v.content(site('/a'));
      await click(p, '#link');
      await v.content(site('/b'));
      await p.send('Page.navigate', { url: site('/a') }).catch(() => {});
      p = await v.content(site('/a'));
      await p.eval(`document.getElementById('form').submit(); true`);
      await v.content((u) => u.startsWith(site('/c?q=')));
      await p.send('Page.navigate', { url: site('/a') }).catch(() => {});
      p = await v.content(site('/a'));
      await click(p, '#redirect');
      await v.content(site('/d'));
      assert.equal(server.hits('/d').length, 1);
      assert.ok(server.hits('/b').every((r) => r.host === 'velko.example'), 'the site was asked under its own name');
      assert.ok(!v.logText().includes('Navigáció elutasítva'), 'nothing was refused');
    });
});

test('a title changed hundreds of times leaves one history row', { timeout: 90000 }, async () => {
  await withVelko('title-flood', { settings: { homepage: server.url('/tick') } }, async (v) => {
    await v.content(server.url('/tick'));
    const chrome = await v.chrome();
    await chrome.waitFor(`[...document.querySelectorAll('#tabsWrap .tab.active .tab-title')].some((e) => e.textContent === 'tick 299')`,
      { what: 'the last title in the tab strip', timeoutMs: 20000 });
    await sleep(300);
    await post(chrome, 'nav.go', { input: 'velko://localhost/history/' });
    const history = await v.content((u) => u.startsWith('velko://localhost/history'));
    const entries = await history.eval(`JSON.parse(document.getElementById('velko-history-data').textContent).entries`);
    const rows = entries.filter((e) => e.url === server.url('/tick'));
    assert.equal(rows.length, 1, JSON.stringify(entries.slice(0, 5)));
    assert.equal(rows[0].title, 'tick 299');
  });
});

test('a slow navigation started by the page keeps the committed address until it commits', { timeout: 90000 },
  async () => {
    await withVelko('slow-navigation', { settings: { homepage: server.url('/start') } }, async (v) => {
      const p = await v.content(server.url('/start'));
      const chrome = await v.chrome();
      await chrome.waitFor(`${omnibox} === ${JSON.stringify(server.url('/start'))}`, { what: 'the start address' });
      await click(p, '#slow');
      const end = Date.now() + 10000;
      while (!releaseSlow && Date.now() < end) await sleep(20);
      assert.ok(releaseSlow, 'the slow request reached the server');
      for (let i = 0; i < 15; i += 1) {
        assert.equal(await chrome.eval(omnibox), server.url('/start'), 'the address box shows the pending target');
        await sleep(100);
      }
      v.screenshot('slow-navigation-pending');
      releaseSlow();
      await v.content(server.url('/slow'));
      await chrome.waitFor(`${omnibox} === ${JSON.stringify(server.url('/slow'))}`, { what: 'the committed address' });
    });
  });

test('host:port typed in the address box loads over http', { timeout: 90000 }, async () => {
  await withVelko('host-port', { hostMap: { 'myhost.lan': server.port, localhost: server.port } }, async (v) => {
    const chrome = await v.chrome();
    await typeAndEnter(chrome, '#omnibox', 'myhost.lan:8080/port');
    await v.content('http://myhost.lan:8080/port');
    await chrome.waitFor(`${omnibox} === 'http://myhost.lan:8080/port'`, { what: 'the address box' });
    await typeAndEnter(chrome, '#omnibox', 'localhost:3000/port?x=1');
    await v.content('http://localhost:3000/port?x=1');
    assert.equal(server.hits('/port').length, 2);
  });
});
