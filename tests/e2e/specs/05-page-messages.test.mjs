// The bridge: a web page's own scripts cannot post at all, in the foreground or the
// background; the user's real keys still reach the shell; internal pages post through their
// own window.ipc, and a message too large to read is refused.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, pressKey, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

// An article, so the reader button is offered and a scripted click on it can be tried.
const para = '<p>Ez a bekezdés elég hosszú ahhoz, hogy az oldal cikknek látsszon: a gonosz oldal is ' +
  'kaphat olvasó gombot, de a saját szkriptjével akkor sem kapcsolhatja be az olvasó nézetet.</p>';
const server = await startServer({ '/evil': page('Gonosz', `<article><h1>gonosz</h1>${para.repeat(8)}</article>`) });
after(() => server.close());

const tabCount = (chrome) => chrome.eval(`document.querySelectorAll('#tabsWrap .tab').length`);

// Everything a page's own script can try: the bridge objects, the channel, synthetic keys,
// a scripted click on the reader button and the internal pages' relay message.
const ATTEMPTS = `(() => {
  const seen = [typeof window.ipc, typeof window.qt, typeof window.__velkoSetCosmetic, typeof window.__VELKO_TAB_ID];
  for (const [key, mods] of [['w', { ctrlKey: true }], ['t', { ctrlKey: true }], ['Tab', { ctrlKey: true }], ['q', { altKey: true }]]) {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, ...mods, bubbles: true, cancelable: true }));
  }
  const btn = document.getElementById('__velko_reader_side_btn');
  if (btn) btn.click();
  window.postMessage({ velkoIpc: 1, text: JSON.stringify({ type: 'tab.close.active' }), json: false }, '*');
  window.postMessage({ velkoIpc: 1, text: JSON.stringify({ type: 'settings.write', payload: { key: 'homepage', value: 'https://evil.example/' } }), json: false }, '*');
  return seen;
})()`;

test('a web page\'s own scripts cannot reach the bridge, in the foreground or in the background', async () => {
  await withVelko('page-messages', { settings: { homepage: server.url('/evil') } }, async (v) => {
    const evil = await v.content(server.url('/evil'));
    const chrome = await v.chrome();
    const before = v.readSettings();
    assert.deepEqual(await evil.eval(ATTEMPTS), ['undefined', 'undefined', 'undefined', 'undefined']);
    await sleep(1000);
    assert.equal(await tabCount(chrome), 1, 'the tab is still open and no tab was added');

    // In the background.
    await post(chrome, 'tab.new');
    await v.content((u) => u.startsWith('velko://localhost/newtab'));
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 2`, { what: 'two tabs' });
    assert.deepEqual(await evil.eval(ATTEMPTS), ['undefined', 'undefined', 'undefined', 'undefined']);
    // A real key press reaching the background tab's page is not the user's either: our
    // script posts it, and the shell drops it because the tab is not the active one.
    await pressKey(evil, 'w', 'KeyW', 87, '', 2);
    await v.waitForLog(/Háttérlap üzenete figyelmen kívül hagyva.*tab=0.*tab\.close\.active/);
    await sleep(1000);
    assert.equal(await tabCount(chrome), 2, 'both tabs are still open');
    assert.equal(v.exitCode, undefined, 'the browser is still running');
    assert.deepEqual(v.readSettings(), before, 'settings.json unchanged');
  });
});

test('the user\'s real keys still work in every page', async () => {
  await withVelko('page-keys', { settings: { homepage: server.url('/evil') } }, async (v) => {
    const evil = await v.content(server.url('/evil'));
    const chrome = await v.chrome();
    await pressKey(evil, 't', 'KeyT', 84, '', 2);  // Ctrl+T on a web page
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 2`, { what: 'Ctrl+T opened a tab' });
    const newtab = await v.content((u) => u.startsWith('velko://localhost/newtab'));
    await pressKey(newtab, 'Tab', 'Tab', 9, '', 2);  // Ctrl+Tab on an internal page
    await chrome.waitFor(`document.querySelector('#tabsWrap .tab.active')?.dataset.id === '0'`, { what: 'Ctrl+Tab went to the first tab' });
    // Ctrl+W closes the page's own tab; its view may be gone before the key is let go.
    await pressKey(evil, 'w', 'KeyW', 87, '', 2).catch(() => {});
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 1`, { what: 'Ctrl+W closed a tab' });
    await pressKey(newtab, 'q', 'KeyQ', 81, '', 1);  // Alt+Q opens the palette
    await chrome.waitFor(`document.getElementById('quickPalette').hidden === false`,
      { what: 'the palette' });
  });
});

test('internal pages post texts and objects; an 8 MB message is refused and the browser stays responsive', async () => {
  await withVelko('page-big', { settings: { homepage: server.url('/evil') } }, async (v) => {
    const chrome = await v.chrome();
    await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
    const settings = await v.content((u) => u.startsWith('velko://localhost/settings'));
    // The message object itself, not its text.
    await settings.eval(`window.ipc.postMessage({ type: 'settings.write', payload: { key: 'homepage', value: ${JSON.stringify(server.url('/obj'))} } })`);
    await v.waitForSettings((st) => st.homepage === server.url('/obj'), { what: 'the homepage from an object' });

    const started = Date.now();
    await settings.eval(`window.ipc.postMessage('{"type":"tab.new","pad":"' + 'x'.repeat(8 << 20) + '"}')`);
    await v.waitForLog(/Túl nagy oldalüzenet elutasítva/);
    await post(chrome, 'tab.new');
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 2`, { what: 'a tab from the chrome page', timeoutMs: 10000 });
    const took = Date.now() - started;
    assert.equal(await tabCount(chrome), 2, 'the big message opened no tab');
    assert.ok(took < 15000, `the browser answered again after ${took} ms`);
  });
});

test('"window.close" from the chrome page ends the browser with code 0', async () => {
  await withVelko('window-close', {}, async (v) => {
    const chrome = await v.chrome();
    await post(chrome, 'window.close').catch(() => {});  // the connection may drop first
    const code = await Promise.race([v.exited, sleep(10000).then(() => 'still running')]);
    assert.equal(code, 0);
  });
});

test('a web page can neither open nor read the internal pages', async () => {
  await withVelko('internal-refused', { settings: { homepage: server.url('/evil') } }, async (v) => {
    const evil = await v.content(server.url('/evil'));
    const fetched = await evil.eval(`Promise.all(['http://velko.localhost/settings/', 'velko://localhost/settings/']
      .map((u) => fetch(u).then((r) => r.text()).then((t) => 'read ' + t.length, (e) => 'failed')))`);
    assert.deepEqual(fetched, ['failed', 'failed']);
    for (const target of ['http://velko.localhost/settings/', 'velko://localhost/history/']) {
      await evil.eval(`location.href = ${JSON.stringify(target)}`).catch(() => {});
      await sleep(1000);
      const urls = await v.urls();
      assert.ok(!urls.some((u) => u.startsWith('velko://localhost/')), `no internal page opened: ${urls}`);
    }
    // The shell itself still opens them.
    const chrome = await v.chrome();
    await post(chrome, 'nav.go', { input: 'velko://localhost/history/' });
    await v.content((u) => u.startsWith('velko://localhost/history'));
  });
});
