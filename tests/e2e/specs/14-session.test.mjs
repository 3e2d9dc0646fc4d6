// Sessions that come back: the open tabs are kept in the profile as they change; with
// "on_startup": "last_session" a clean restart brings them back asleep but the active
// one, and a run that was killed is offered for restoring at the next start.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Velko, post, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/a': page('Első oldal', '<h1>első</h1>'),
  '/b': page('Második oldal', '<h1>második</h1>'),
  '/c': page('Harmadik oldal', '<h1>harmadik</h1>'),
});
after(() => server.close());

function readSession(v) {
  try { return JSON.parse(readFileSync(join(v.dirs.data, 'session.json'), 'utf8')); } catch { return null; }
}

async function waitSession(v, pred, what) {
  const end = Date.now() + 15000;
  let last;
  while (Date.now() < end) {
    last = readSession(v);
    if (last && pred(last)) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for session.json: ${what} (last: ${JSON.stringify(last)})`);
}

// The strip as the chrome draws it: titles, which is active, which sleep.
function strip(chrome) {
  return chrome.eval(`Array.from(document.querySelectorAll('#tabsWrap .tab')).map((t) => ({
    title: t.querySelector('.tab-title').textContent, active: t.classList.contains('active'),
    sleeping: t.classList.contains('sleeping') }))`);
}

async function waitStrip(chrome, pred, what) {
  const end = Date.now() + 15000;
  let last;
  while (Date.now() < end) {
    last = await strip(chrome);
    if (pred(last)) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for the strip: ${what} (last: ${JSON.stringify(last)})`);
}

// Three tabs a, b, c with b active, as the person left them.
async function browseThree(v) {
  const chrome = await v.chrome();
  await v.content(server.url('/a'));
  await post(chrome, 'tab.new_with_url', { url: server.url('/b') });
  await v.content(server.url('/b'));
  await post(chrome, 'tab.new_with_url', { url: server.url('/c') });
  await v.content(server.url('/c'));
  const ids = await chrome.eval(`Array.from(document.querySelectorAll('#tabsWrap .tab')).map((t) => Number(t.dataset.id))`);
  assert.equal(ids.length, 3, `three tabs: ${JSON.stringify(ids)}`);
  await post(chrome, 'tab.activate', { id: ids[1] });
  return waitSession(v, (s) => s.tabs.length === 3 && s.active === 1 &&
    s.tabs.every((t) => t.title.endsWith('oldal')), 'three titled tabs, the second active');
}

const sessionUrls = (s) => s.tabs.map((t) => t.url);

test('a clean restart with the last-session setting brings the tabs back, asleep but the active one', { timeout: 180000 }, async () => {
  const first = await Velko.launch({ settings: { homepage: server.url('/a'), on_startup: 'last_session' } });
  let second;
  try {
    const saved = await browseThree(first);
    assert.deepEqual(sessionUrls(saved), ['/a', '/b', '/c'].map((p) => server.url(p)));
    assert.equal(saved.clean, false, 'a running browser leaves the file marked as not ended');
    const chrome = await first.chrome();
    // The answer to this call never comes: the process ends first.
    await post(chrome, 'window.close').catch(() => {});
    await first.exited;
    assert.equal(first.exitCode, 0);
    const closed = readSession(first);
    assert.equal(closed.clean, true, 'the browser\'s own exit marks the session clean');
    assert.deepEqual(sessionUrls(closed), sessionUrls(saved));

    const before = server.hits('/a').length + server.hits('/c').length;
    second = await Velko.launch({ home: first.dirs.home });
    const chrome2 = await second.chrome();
    const tabs = await waitStrip(chrome2, (t) => t.length === 3 && t[1].title === 'Második oldal',
      'three restored tabs, the loading one titled');
    assert.deepEqual(tabs, [
      { title: 'Első oldal', active: false, sleeping: true },
      { title: 'Második oldal', active: true, sleeping: false },
      { title: 'Harmadik oldal', active: false, sleeping: true },
    ]);
    await second.content(server.url('/b'));
    await sleep(1000);
    const urls = await second.urls();
    assert.ok(!urls.includes(server.url('/a')) && !urls.includes(server.url('/c')), `only the active tab loaded: ${urls}`);
    assert.equal(server.hits('/a').length + server.hits('/c').length, before, 'sleeping tabs asked the server nothing');
    second.screenshot('session-restored');

    // A sleeping restored tab wakes with its page on activation.
    const ids = await chrome2.eval(`Array.from(document.querySelectorAll('#tabsWrap .tab')).map((t) => Number(t.dataset.id))`);
    await post(chrome2, 'tab.activate', { id: ids[2] });
    await second.content(server.url('/c'));
    await waitSession(second, (s) => s.active === 2 && s.clean === false, 'the woken tab active in the new run');
  } finally {
    await second?.stop();
    await first.stop();
    first.cleanup();
  }
});

test('after a SIGKILL the next start offers the tabs back, and restores them on yes', { timeout: 180000 }, async () => {
  const first = await Velko.launch({ settings: { homepage: server.url('/a') } });
  let second;
  try {
    const saved = await browseThree(first);
    first.proc.kill('SIGKILL');
    await first.exited;
    assert.deepEqual(readSession(first), saved, 'the kill leaves the last saved session behind');

    second = await Velko.launch({ home: first.dirs.home });
    const chrome = await second.chrome();
    await second.content(server.url('/a'));  // the start page as ever
    const hud = await second.view((url) => url.startsWith('velko://hud'), { what: 'HUD view' });
    await hud.waitFor(`!document.getElementById('pageDialogLayer').hidden`, { what: 'the restore question' });
    const q = await hud.eval(`({ title: document.getElementById('pageDialogTitle').textContent,
      message: document.getElementById('pageDialogMessage').textContent,
      ok: document.getElementById('pageDialogOk').textContent,
      cancel: document.getElementById('pageDialogCancel').textContent,
      cancelShown: !document.getElementById('pageDialogCancel').hidden })`);
    assert.deepEqual(q, { title: 'Munkamenet visszaállítása',
      message: 'Az előző munkamenet nem zárult le rendesen. Visszaállítás?', ok: 'Visszaállítás',
      cancel: 'Nem', cancelShown: true });
    await hud.waitFor(`innerWidth > 600 && innerHeight > 300`, { what: 'the HUD over the content area' });
    await sleep(500);  // drawn on the screen
    second.screenshot('session-offer');
    // While the question waits, the killed run's file is kept for another try.
    await sleep(1500);
    assert.deepEqual(sessionUrls(readSession(second)), sessionUrls(saved));

    await click(hud, '#pageDialogOk');
    // The active one loads again: until its document names itself the strip shows its address.
    const tabs = await waitStrip(chrome, (t) => t.length === 4 && t[2].active && t[2].title === 'Második oldal',
      'the three tabs after the start tab, the active one titled by its page');
    assert.deepEqual(tabs.map((t) => t.title), ['Első oldal', 'Első oldal', 'Második oldal', 'Harmadik oldal']);
    assert.deepEqual(tabs.map((t) => t.sleeping), [false, true, false, true]);
    await second.content(server.url('/b'));
    await waitSession(second, (s) => s.tabs.length === 4 && s.active === 2, 'the restored tabs saved in the new run');
  } finally {
    await second?.stop();
    await first.stop();
    first.cleanup();
  }
});
