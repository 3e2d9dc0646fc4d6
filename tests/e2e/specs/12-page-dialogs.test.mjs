// Page dialogs never stop the browser: alert, confirm and prompt hold only the asking
// page's script until the person answers on the HUD over that tab's content; the chrome
// and other tabs go on meanwhile. A page that keeps asking can be silenced; where the page
// cannot be held (a sandboxed frame), the dialog is answered at once and shown as a notice.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';
import { hudView, shown, waitShown, chromeAnswers } from '../lib/hud.mjs';

const server = await startServer({
  '/ask': page('Kérdez', `<h1>kérdez</h1><script>
    window.results = [];
    function ask(kind, text) {
      var t0 = Date.now();
      var r = kind === 'alert' ? alert(text) : kind === 'confirm' ? confirm(text) : prompt(text, 'alap');
      window.results.push({ kind: kind, value: r === undefined ? 'undefined' : r, ms: Date.now() - t0 });
    }
  </script>`),
  '/other': page('Másik', '<h1>másik</h1>'),
  '/later': page('Később', `<h1>később</h1><script>
    setTimeout(function () { alert('háttérből szólok'); document.title = 'szólt'; }, 1500);
  </script>`),
  '/busy': page('Elfoglalt', '<h1>elfoglalt</h1>'),
  '/strict': {
    type: 'text/html; charset=utf-8',
    headers: { 'Content-Security-Policy': "default-src 'none'; script-src 'unsafe-inline'" },
    body: `<!doctype html><title>Szigorú</title><h1>szigorú</h1><script>
      window.results = [];
      function later(fn) { setTimeout(function () { window.results.push(fn()); }, 0); }
    </script>`,
  },
  '/framed': page('Keretes', `<h1>keretes</h1>
    <iframe sandbox="allow-scripts allow-modals" srcdoc="<script>parent.postMessage(String(confirm('keretből')), '*')</script>"></iframe>
    <script>window.framed = null; addEventListener('message', function (e) { window.framed = e.data; });</script>`),
});
after(() => server.close());

// Asks in the page's next task, so the DevTools call that starts it is not held with it.
function later(v, script) {
  return v.eval(`setTimeout(() => { ${script} }, 0)`);
}

test('alert, confirm and prompt wait for the answer on the HUD, naming the site', { timeout: 120000 }, async () => {
  await withVelko('dialogs-kinds', { settings: { homepage: server.url('/ask') } }, async (v) => {
    const chrome = await v.chrome();
    const ask = await v.content(server.url('/ask'));
    const hud = await hudView(v);

    await later(ask, `ask('alert', 'Helló <b>világ</b>')`);
    let d = await waitShown(hud);
    assert.equal(d.title, 'A(z) 127.0.0.1 oldal üzenete');
    assert.equal(d.message, 'Helló <b>világ</b>', 'the page text is shown as text');
    assert.equal(d.note, null);
    assert.equal(d.suppress, false, 'the first dialog offers no silencing');
    assert.equal(d.cancel, null);
    assert.equal(d.input, null);
    assert.ok(d.width > 600 && d.height > 300, `the HUD covers the content area (${d.width}×${d.height})`);
    await chromeAnswers(chrome);
    await new Promise((r) => setTimeout(r, 2000));  // the HUD paints a moment after its state
    v.screenshot('dialogs-alert');
    await click(hud, '#pageDialogOk');
    await waitShown(hud, (x) => x === null, 'the dialog closed');

    // Each question with each answer: [what the page asks, what the person does, what the page gets].
    const cases = [
      [`ask('confirm', 'Biztos?')`, 'ok', ['confirm', true]],
      [`ask('confirm', 'Tényleg?')`, 'cancel', ['confirm', false]],
      [`ask('prompt', 'Neved?')`, 'Éva', ['prompt', 'Éva']],
      [`ask('prompt', 'Korod?')`, 'cancel', ['prompt', null]],
    ];
    for (const [script, answer] of cases) {
      await later(ask, script);
      d = await waitShown(hud);
      assert.equal(d.note, null, 'no note: the page waits for the answer');
      assert.equal(d.cancel, 'Mégse');
      assert.equal(d.suppress, true, 'a later dialog of the page offers silencing');
      if (script.includes('prompt')) {
        assert.equal(d.input, 'alap', "the field starts with the page's default");
        if (answer !== 'cancel') {
          await hud.eval(`document.getElementById('pageDialogInput').value = ${JSON.stringify(answer)}`);
          await new Promise((r) => setTimeout(r, 2000));
          v.screenshot('dialogs-prompt');
        }
      } else {
        assert.equal(d.input, null);
      }
      await click(hud, answer === 'cancel' ? '#pageDialogCancel' : '#pageDialogOk');
      await waitShown(hud, (x) => x === null, 'the dialog closed');
    }
    await ask.waitFor(`window.results.length === ${cases.length + 1}`, { what: 'every answer reached the page' });
    const results = await ask.eval('window.results');
    assert.deepEqual(results.map((r) => [r.kind, r.value]), [['alert', 'undefined'], ...cases.map((c) => c[2])]);
  });
});

test("a page's content security policy does not keep its dialogs from waiting", { timeout: 120000 }, async () => {
  await withVelko('dialogs-csp', { settings: { homepage: server.url('/strict') } }, async (v) => {
    await v.chrome();
    const strict = await v.content(server.url('/strict'));
    const hud = await hudView(v);
    await strict.eval(`later(() => confirm('szabad?'))`);
    await waitShown(hud, (x) => x && x.message === 'szabad?' && x.cancel === 'Mégse');
    await click(hud, '#pageDialogOk');
    await strict.waitFor('window.results.length === 1', { what: 'the answer' });
    assert.deepEqual(await strict.eval('window.results'), [true]);
  });
});

test('a sandboxed frame cannot be held: its dialog is answered at once and shown as a notice', { timeout: 120000 }, async () => {
  await withVelko('dialogs-framed', { settings: { homepage: server.url('/framed') } }, async (v) => {
    await v.chrome();
    const framed = await v.content(server.url('/framed'));
    const hud = await hudView(v);
    const d = await waitShown(hud, (x) => x && x.message === 'keretből');
    assert.match(d.note, /„Mégse” választ adta/);
    await framed.waitFor(`window.framed !== null`, { what: "the frame's answer" });
    assert.equal(await framed.eval('window.framed'), 'false');
    await click(hud, '#pageDialogOk');
    await waitShown(hud, (x) => x === null, 'the notice closed');
  });
});

test("a page cannot ask for dialogs with a secret it does not have", { timeout: 120000 }, async () => {
  await withVelko('dialogs-forged', { settings: { homepage: server.url('/ask') } }, async (v) => {
    await v.chrome();
    const ask = await v.content(server.url('/ask'));
    const hud = await hudView(v);
    const r = await ask.eval(`(() => {
      const x = new XMLHttpRequest();
      try {
        x.open('GET', 'velko-dialog://ask/' + '0'.repeat(32) + '?k=confirm&m=hamis&v=', false);
        x.send();
        return 'status ' + x.status;
      } catch (e) { return 'refused'; }
    })()`);
    assert.equal(r, 'refused');
    await sleep(500);
    assert.equal(await shown(hud), null);
  });
});

test('a dialog loop is stopped by the suppress choice until the page is left', { timeout: 120000 }, async () => {
  await withVelko('dialogs-loop', { settings: { homepage: server.url('/ask') } }, async (v) => {
    await v.chrome();
    const ask = await v.content(server.url('/ask'));
    const hud = await hudView(v);
    await later(ask, `for (let i = 1; i <= 5; i++) ask('alert', 'kör ' + i)`);
    let d = await waitShown(hud, (x) => x && x.message === 'kör 1');
    assert.equal(d.suppress, false);
    await click(hud, '#pageDialogOk');
    d = await waitShown(hud, (x) => x && x.message === 'kör 2');
    assert.equal(d.suppress, true);
    v.screenshot('dialogs-suppress-offer');
    await hud.eval(`document.getElementById('pageDialogSuppressBox').click()`);
    await click(hud, '#pageDialogOk');
    await waitShown(hud, (x) => x === null, 'every dialog of the page gone');
    await ask.waitFor('window.results.length === 5', { what: 'the loop ran to its end' });
    await ask.eval(`ask('alert', 'még egy'); ask('confirm', 'és ez?')`);
    await sleep(1000);
    assert.equal(await shown(hud), null, 'a silenced page shows nothing');
    assert.deepEqual((await ask.eval('window.results')).slice(-2).map((r) => r.value), ['undefined', false]);

    // A new page starts over.
    await ask.eval(`location.href = '/ask?uj'`);
    const again = await v.content(server.url('/ask?uj'));
    await later(again, `ask('alert', 'újra')`);
    d = await waitShown(hud, (x) => x && x.message === 'újra');
    assert.equal(d.suppress, false);
  });
});

test('the chrome and another tab work while a dialog waits; it follows its tab', { timeout: 120000 }, async () => {
  await withVelko('dialogs-tabs', { settings: { homepage: server.url('/ask') } }, async (v) => {
    const chrome = await v.chrome();
    const ask = await v.content(server.url('/ask'));
    const hud = await hudView(v);
    await later(ask, `ask('confirm', 'várok')`);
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

    // Navigating away dismisses it, and the page held in it lets go.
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
    // The background page's script waits at its alert; the chrome's tab strip still has
    // the title it had before.
    await sleep(2500);
    assert.equal(await shown(hud), null, 'nothing over the active tab');
    const titles = () => chrome.eval(`[...document.querySelectorAll('#tabsWrap .tab')].map((t) => t.textContent)`);
    assert.ok(!(await titles()).some((t) => t.includes('szólt')), 'the page waits at its alert');
    const laterId = await chrome.eval(`[...document.querySelectorAll('#tabsWrap .tab')].map((t) => t.dataset.id)
      .find((id) => id !== ${JSON.stringify(firstId)})`);
    await post(chrome, 'tab.activate', { id: Number(laterId) });
    await waitShown(hud, (x) => x && x.message === 'háttérből szólok');
    v.screenshot('dialogs-background');
    await click(hud, '#pageDialogOk');
    await later.waitFor(`document.title === 'szólt'`, { what: 'the page went on after the answer' });
    await later.eval(`setTimeout(() => alert('még egyszer'), 0)`);
    await waitShown(hud, (x) => x && x.message === 'még egyszer');
    await post(chrome, 'tab.close', { id: Number(laterId) });
    await waitShown(hud, (x) => x === null, 'the notice gone with its tab');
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
