// The leave-page question: a page with a `beforeunload` handler that the person has used
// asks on our own dialog over its tab, never on the engine's, and never holds the browser.
// "Maradás" keeps the page as it was; "Elhagyás" goes where the navigation was going. A
// page the person never touched is left without a question.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';
import { hudView, shown, waitShown, chromeAnswers } from '../lib/hud.mjs';

const form = `<input id="note" value="">
  <a id="link" href="/target?link" style="display:block;width:200px;height:40px">tovább</a>
  <form id="get" action="/target" method="get"><input name="q" value="get"><button id="getSend">keres</button></form>
  <form id="post" action="/posted" method="post"><input name="q" value="elküldve"><button id="postSend" name="b" value="gomb">küld</button></form>`;

const server = await startServer({
  // Each way of asking for the question: a listener, the handler property, returnValue.
  '/edit': page('Szerkesztő', `<h1>szerkesztő</h1>${form}<script>
    window.state = 'eredeti';
    addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'maradj'; });
  </script>`),
  '/edit-handler': page('Szerkesztő', `<h1>szerkesztő</h1>${form}<script>
    window.state = 'eredeti';
    onbeforeunload = function () { return 'maradj'; };
  </script>`),
  '/edit-value': page('Szerkesztő', `<h1>szerkesztő</h1>${form}<script>
    window.state = 'eredeti';
    onbeforeunload = function (e) { e.returnValue = 'maradj'; };
  </script>`),
  '/start': page('Kezdő', '<h1>kezdő</h1>'),
  '/target': page('Cél', '<h1>cél</h1>'),
  '/posted': (req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.end(`<!doctype html><title>Elküldve</title><pre id="body">${req.method} ${body}</pre>`);
    });
  },
});
after(() => server.close());

const isLeave = (d) => d && d.title === 'Elhagyja az oldalt?';

const address = (chrome) => chrome.eval(`document.getElementById('omnibox').value`);

// The person types into the page: a real gesture, and a state the page would lose.
async function edit(c) {
  await click(c, '#note');
  await c.send('Input.insertText', { text: 'vázlat' });
  await c.waitFor(`document.getElementById('note').value === 'vázlat'`, { what: 'the typed note' });
}

// How a navigation away starts, and where it goes.
const ways = [
  ['a script sets the location', (c) => c.eval(`setTimeout(() => { location.href = '/target?script'; }, 0)`), '/target?script'],
  ['a link is clicked', (c) => click(c, '#link'), '/target?link'],
  ['a GET form is sent', (c) => click(c, '#getSend'), '/target?q=get'],
  ['the address box', (c, chrome) => post(chrome, 'nav.go', { input: server.url('/target?typed') }), '/target?typed'],
];

test('the leave question is ours: "Maradás" keeps the page, "Elhagyás" goes on', { timeout: 300000 }, async () => {
  await withVelko('leave-ways', { settings: { homepage: server.url('/start') } }, async (v) => {
    const chrome = await v.chrome();
    const hud = await hudView(v);
    await v.content(server.url('/start'));
    for (const [what, start, target] of ways) {
      await post(chrome, 'nav.go', { input: server.url('/edit') });
      const c = await v.content(server.url('/edit'));
      await edit(c);
      await start(c, chrome);
      let d = await waitShown(hud, isLeave, `the question (${what})`);
      assert.equal(d.message, 'A(z) 127.0.0.1 oldal figyelmeztet: az oldalon végzett módosítások elveszhetnek, ha elhagyja.');
      assert.deepEqual([d.ok, d.cancel, d.suppress, d.focused], ['Elhagyás', 'Maradás', false, 'pageDialogCancel'], what);
      await chromeAnswers(chrome);
      if (what === 'a link is clicked') {
        await sleep(1500);  // the HUD paints a moment after its state
        v.screenshot('leave-question');
      }
      await click(hud, '#pageDialogCancel');
      await waitShown(hud, (x) => x === null, 'the question closed');
      assert.deepEqual(await c.eval(`[location.href, window.state, document.getElementById('note').value]`),
        [server.url('/edit'), 'eredeti', 'vázlat'], `${what}: the page stayed as it was`);
      await chrome.waitFor(`document.getElementById('omnibox').value === ${JSON.stringify(server.url('/edit'))}`,
        { what: `${what}: the address box shows the page` });

      await start(c, chrome);
      d = await waitShown(hud, isLeave, `the question again (${what})`);
      await click(hud, '#pageDialogOk');
      await v.content(server.url(target));
      await waitShown(hud, (x) => x === null, 'no question after leaving');
      assert.equal(await address(chrome), server.url(target), what);
    }
  });
});

test('every way a page asks is suppressed after "Elhagyás"; a POST form is sent again', { timeout: 300000 }, async () => {
  await withVelko('leave-post', { settings: { homepage: server.url('/start') } }, async (v) => {
    const chrome = await v.chrome();
    const hud = await hudView(v);
    await v.content(server.url('/start'));
    for (const path of ['/edit-handler', '/edit-value']) {
      await post(chrome, 'nav.go', { input: server.url(path) });
      const c = await v.content(server.url(path));
      await edit(c);
      await click(c, '#postSend');
      await waitShown(hud, isLeave, `the question on ${path}`);
      assert.equal(server.requests.filter((r) => r.path === '/posted').length, 0, 'nothing sent before the answer');
      await click(hud, '#pageDialogOk');
      const sent = await v.content(server.url('/posted'));
      assert.equal(await sent.eval(`document.getElementById('body').textContent`), 'POST q=elk%C3%BCldve&b=gomb');
      server.requests.length = 0;
    }
  });
});

test('a page the person never touched is left without a question', { timeout: 120000 }, async () => {
  await withVelko('leave-no-gesture', { settings: { homepage: server.url('/edit') } }, async (v) => {
    await v.chrome();
    const hud = await hudView(v);
    // No evaluation here counts as a gesture: the page never had one.
    const c = await v.view((u) => u === server.url('/edit'), { what: 'the editor' });
    while ((await c.eval('document.readyState', { gesture: false })) !== 'complete') await sleep(50);
    await c.eval(`setTimeout(() => { location.href = '/target?untouched'; }, 0)`, { gesture: false });
    await v.content(server.url('/target?untouched'));
    assert.equal(await shown(hud), null);
  });
});

test('the question waits over its own tab only; the chrome and another tab go on', { timeout: 180000 }, async () => {
  await withVelko('leave-tabs', { settings: { homepage: server.url('/edit') } }, async (v) => {
    const chrome = await v.chrome();
    const hud = await hudView(v);
    const c = await v.content(server.url('/edit'));
    await edit(c);
    const editId = await chrome.eval(`document.querySelector('#tabsWrap .tab.active').dataset.id`);
    await c.eval(`setTimeout(() => { location.href = '/target?away'; }, 0)`);
    await waitShown(hud, isLeave);

    await post(chrome, 'tab.new_with_url', { url: server.url('/start') });
    const other = await v.content(server.url('/start'));
    await waitShown(hud, (x) => x === null, 'the question hidden on the other tab');
    await chromeAnswers(chrome);
    assert.equal(await other.eval('document.title'), 'Kezdő');
    await post(chrome, 'nav.go', { input: server.url('/target?other') });
    await v.content(server.url('/target?other'));

    await post(chrome, 'tab.activate', { id: Number(editId) });
    await waitShown(hud, isLeave, 'the question back with its tab');
    assert.equal(await c.eval('window.state'), 'eredeti', 'the page kept its state while it waited');

    // Closing the tab takes the question with it.
    await post(chrome, 'tab.close', { id: Number(editId) });
    await waitShown(hud, (x) => x === null, 'the question gone with its tab');
    await chromeAnswers(chrome);
    assert.ok(!server.requests.some((r) => r.query === '?away'), 'the page never left');
  });
});

test('the back button and reload ask too, and go on after "Elhagyás"', { timeout: 180000 }, async () => {
  await withVelko('leave-back-reload', { settings: { homepage: server.url('/start') } }, async (v) => {
    const chrome = await v.chrome();
    const hud = await hudView(v);
    await v.content(server.url('/start'));
    await post(chrome, 'nav.go', { input: server.url('/edit') });
    let c = await v.content(server.url('/edit'));
    await edit(c);
    await post(chrome, 'nav.reload');
    await waitShown(hud, isLeave, 'the question on reload');
    await click(hud, '#pageDialogOk');
    await c.waitFor(`document.getElementById('note').value === ''`, { what: 'the page loaded again' });
    c = await v.content(server.url('/edit'));
    await edit(c);
    await post(chrome, 'nav.back');
    await waitShown(hud, isLeave, 'the question on going back');
    await click(hud, '#pageDialogCancel');
    await waitShown(hud, (x) => x === null, 'the question closed');
    assert.equal(await c.eval('location.href'), server.url('/edit'));
    await post(chrome, 'nav.back');
    await waitShown(hud, isLeave, 'the question on going back again');
    await click(hud, '#pageDialogOk');
    await v.content(server.url('/start'));
  });
});
