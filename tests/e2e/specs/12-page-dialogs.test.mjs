// Page dialogs never stop the browser: alert, confirm and prompt are answered at once
// (the engine cannot hold a page's script without stopping every view) and shown as the
// tab's notice on the HUD over that tab's content; the chrome and other tabs go on
// meanwhile. A page that keeps asking can be silenced; a busy page is reported.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/ask': page('Kérdez', `<h1>kérdez</h1><script>
    window.results = [];
    function ask(kind, text) {
      var t0 = Date.now();
      var r = kind === 'alert' ? alert(text) : kind === 'confirm' ? confirm(text) : prompt(text, 'alap');
      window.results.push({ kind: kind, value: r === undefined ? 'undefined' : r, ms: Date.now() - t0 });
    }
    window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'maradj'; });
  </script>`),
  '/other': page('Másik', '<h1>másik</h1>'),
  '/later': page('Később', `<h1>később</h1><script>
    setTimeout(function () { alert('háttérből szólok'); document.title = 'szólt'; }, 1500);
  </script>`),
  '/busy': page('Elfoglalt', '<h1>elfoglalt</h1>'),
});
after(() => server.close());

async function hudView(v) {
  const hud = await v.view((url) => url.startsWith('velko://hud'), { what: 'HUD view' });
  await hud.waitFor(`!!document.getElementById('pageDialogLayer')`, { what: 'HUD page' });
  return hud;
}

// What the HUD shows: null when no dialog is on it.
function shown(hud) {
  return hud.eval(`(() => {
    const layer = document.getElementById('pageDialogLayer');
    if (layer.hidden) return null;
    const vis = (id) => !document.getElementById(id).hidden;
    return { title: document.getElementById('pageDialogTitle').textContent,
      message: document.getElementById('pageDialogMessage').textContent,
      note: vis('pageDialogNote') ? document.getElementById('pageDialogNote').textContent : null,
      suppress: vis('pageDialogSuppress'), cancel: vis('pageDialogCancel') ? document.getElementById('pageDialogCancel').textContent : null,
      ok: document.getElementById('pageDialogOk').textContent, width: innerWidth, height: innerHeight };
  })()`);
}

async function waitShown(hud, pred = (d) => !!d, what = 'a dialog on the HUD', timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await shown(hud);
    if (pred(last)) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// The chrome answers within two seconds.
async function chromeAnswers(chrome) {
  const t0 = Date.now();
  const r = await Promise.race([chrome.eval('1 + 1'), sleep(2000).then(() => 'no answer')]);
  assert.equal(r, 2, `the chrome answered in ${Date.now() - t0} ms`);
}

test('alert, confirm and prompt return at once and show as the tab\'s notice naming the site', { timeout: 120000 }, async () => {
  await withVelko('dialogs-kinds', { settings: { homepage: server.url('/ask') } }, async (v) => {
    const chrome = await v.chrome();
    const ask = await v.content(server.url('/ask'));
    const hud = await hudView(v);

    await ask.eval(`ask('alert', 'Helló <b>világ</b>')`);
    let d = await waitShown(hud);
    assert.equal(d.title, 'A(z) 127.0.0.1 oldal üzenete');
    assert.equal(d.message, 'Helló <b>világ</b>', 'the page text is shown as text');
    assert.equal(d.note, null);
    assert.equal(d.suppress, false, 'the first dialog offers no silencing');
    assert.equal(d.cancel, null);
    assert.ok(d.width > 600 && d.height > 300, `the HUD covers the content area (${d.width}×${d.height})`);
    await chromeAnswers(chrome);
    await new Promise((r) => setTimeout(r, 2000));  // the HUD paints a moment after its state
    v.screenshot('dialogs-alert');
    await click(hud, '#pageDialogOk');
    await waitShown(hud, (x) => x === null, 'the notice closed');

    await ask.eval(`ask('confirm', 'Biztos?')`);
    d = await waitShown(hud);
    assert.equal(d.message, 'Biztos?');
    assert.match(d.note, /„Mégse” választ adta/);
    assert.equal(d.suppress, true, 'the second dialog of the page offers silencing');
    await click(hud, '#pageDialogOk');
    await waitShown(hud, (x) => x === null, 'the notice closed');

    await ask.eval(`ask('prompt', 'Neved?')`);
    d = await waitShown(hud);
    assert.equal(d.message, 'Neved?');
    assert.match(d.note, /szöveget kért/);
    await click(hud, '#pageDialogOk');
    await waitShown(hud, (x) => x === null, 'the notice closed');

    const results = await ask.eval('window.results');
    assert.deepEqual(results.map((r) => [r.kind, r.value]),
      [['alert', 'undefined'], ['confirm', false], ['prompt', null]]);
    for (const r of results) assert.ok(r.ms < 1000, `${r.kind} returned in ${r.ms} ms`);
  });
});

test('a dialog loop is stopped by the suppress choice until the page is left', { timeout: 120000 }, async () => {
  await withVelko('dialogs-loop', { settings: { homepage: server.url('/ask') } }, async (v) => {
    await v.chrome();
    const ask = await v.content(server.url('/ask'));
    const hud = await hudView(v);
    await ask.eval(`for (let i = 1; i <= 5; i++) ask('alert', 'kör ' + i)`);
    let d = await waitShown(hud, (x) => x && x.message === 'kör 1');
    assert.equal(d.suppress, false);
    await click(hud, '#pageDialogOk');
    d = await waitShown(hud, (x) => x && x.message === 'kör 2');
    assert.equal(d.suppress, true);
    v.screenshot('dialogs-suppress-offer');
    await hud.eval(`document.getElementById('pageDialogSuppressBox').click()`);
    await click(hud, '#pageDialogOk');
    await waitShown(hud, (x) => x === null, 'every notice of the page gone');
    await ask.eval(`ask('alert', 'még egy'); ask('confirm', 'és ez?')`);
    await sleep(1000);
    assert.equal(await shown(hud), null, 'a silenced page shows nothing');
    assert.deepEqual((await ask.eval('window.results')).slice(-2).map((r) => r.value), ['undefined', false]);

    // A new page starts over.
    await ask.eval(`location.href = '/ask?uj'`);
    const again = await v.content(server.url('/ask?uj'));
    await again.eval(`ask('alert', 'újra')`);
    d = await waitShown(hud, (x) => x && x.message === 'újra');
    assert.equal(d.suppress, false);
  });
});

test('the chrome and another tab work while a notice waits; it follows its tab', { timeout: 120000 }, async () => {
  await withVelko('dialogs-tabs', { settings: { homepage: server.url('/ask') } }, async (v) => {
    const chrome = await v.chrome();
    const ask = await v.content(server.url('/ask'));
    const hud = await hudView(v);
    await ask.eval(`ask('alert', 'várok')`);
    await waitShown(hud);
    const askId = await chrome.eval(`document.querySelector('#tabsWrap .tab.active').dataset.id`);

    await post(chrome, 'tab.new_with_url', { url: server.url('/other') });
    const other = await v.content(server.url('/other'));
    await chromeAnswers(chrome);
    await waitShown(hud, (x) => x === null, 'the notice hidden on the other tab');
    assert.equal(await other.eval('document.title'), 'Másik');
    await post(chrome, 'nav.go', { input: server.url('/other?2') });
    await v.content(server.url('/other?2'));

    await post(chrome, 'tab.activate', { id: Number(askId) });
    const d = await waitShown(hud, (x) => x && x.message === 'várok', 'the notice back with its tab');
    assert.equal(d.title, 'A(z) 127.0.0.1 oldal üzenete');

    // Navigating away dismisses it.
    await post(chrome, 'nav.go', { input: server.url('/other?3') });
    await v.content(server.url('/other?3'));
    await waitShown(hud, (x) => x === null, 'the notice gone with its page');
  });
});

test('a background tab\'s dialog is shown when the tab is activated; closing the tab dismisses it', { timeout: 120000 }, async () => {
  await withVelko('dialogs-background', { settings: { homepage: server.url('/other') } }, async (v) => {
    const chrome = await v.chrome();
    await v.content(server.url('/other'));
    const hud = await hudView(v);
    const firstId = await chrome.eval(`document.querySelector('#tabsWrap .tab.active').dataset.id`);
    await post(chrome, 'tab.new_with_url', { url: server.url('/later') });
    const later = await v.content(server.url('/later'));
    await post(chrome, 'tab.activate', { id: Number(firstId) });
    await later.waitFor(`document.title === 'szólt'`, { what: 'the background page went on after its alert' });
    await sleep(500);
    assert.equal(await shown(hud), null, 'nothing over the active tab');
    const laterId = await chrome.eval(`[...document.querySelectorAll('#tabsWrap .tab')].map((t) => t.dataset.id)
      .find((id) => id !== ${JSON.stringify(firstId)})`);
    await post(chrome, 'tab.activate', { id: Number(laterId) });
    await waitShown(hud, (x) => x && x.message === 'háttérből szólok');
    v.screenshot('dialogs-background');
    await post(chrome, 'tab.close', { id: Number(laterId) });
    await waitShown(hud, (x) => x === null, 'the notice gone with its tab');
    await chromeAnswers(chrome);
  });
});

test('leaving a page with a leave-page handler is never held, with or without a gesture', { timeout: 120000 }, async () => {
  await withVelko('dialogs-beforeunload', { settings: { homepage: server.url('/ask') } }, async (v) => {
    const chrome = await v.chrome();
    const hud = await hudView(v);
    // Without a gesture: the chrome navigates, the page never had an input.
    await v.content(server.url('/ask'));
    await post(chrome, 'nav.go', { input: server.url('/ask?b') });
    const b = await v.content(server.url('/ask?b'));
    // With a gesture: a real click in the page first.
    await b.eval(`document.body.insertAdjacentHTML('beforeend', '<button id="g" style="width:200px;height:60px">g</button>')`);
    await click(b, '#g');
    await post(chrome, 'nav.go', { input: server.url('/other') });
    await v.content(server.url('/other'));
    assert.equal(await shown(hud), null);
    await chromeAnswers(chrome);
  });
});

test('a busy page script is reported as not responding and its tab can be closed', { timeout: 120000 }, async () => {
  await withVelko('dialogs-busy', { settings: { homepage: server.url('/other') } }, async (v) => {
    const chrome = await v.chrome();
    await v.content(server.url('/other'));
    const hud = await hudView(v);
    await post(chrome, 'tab.new_with_url', { url: server.url('/busy') });
    const busy = await v.content(server.url('/busy'));
    busy.send('Runtime.evaluate', { expression: `setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end) {} }, 10)` })
      .catch(() => {});
    // The watch asks after 15 s without an answer.
    const d = await waitShown(hud, (x) => x && x.title === 'Az oldal nem válaszol', 'the not-responding question',
      60000);
    assert.match(d.message, /127\.0\.0\.1 oldal nem válaszol/);
    assert.equal(d.cancel, 'Várakozás');
    assert.equal(d.ok, 'Lap bezárása');
    await chromeAnswers(chrome);
    await new Promise((r) => setTimeout(r, 2000));
    v.screenshot('dialogs-unresponsive');
    await click(hud, '#pageDialogOk');
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 1`, { what: 'the busy tab closed' });
    await waitShown(hud, (x) => x === null, 'the question gone');
    assert.ok(!(await v.urls()).includes(server.url('/busy')), 'the busy view is gone');
  });
});
