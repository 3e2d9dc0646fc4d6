// Site permissions: a page's request shows our question under the address box; the answer
// reaches the page, a remembered one is given again without asking (after a restart too),
// and forgetting it on the settings page brings the question back.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Velko, post, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/perm': page('Engedélyek', '<h1>Engedélyek</h1>'),
});
after(() => server.close());
const URL_ = server.url('/perm');

// Starts Notification.requestPermission() without waiting for it; the answer lands in
// window.__answer.
const ask = (content) => content.eval(`(window.__answer = null,
  Notification.requestPermission().then((r) => { window.__answer = r; }), 0)`);
const answerIs = (content, want) => content.waitFor(`window.__answer === ${JSON.stringify(want)}`, { what: `page sees ${want}` });
const promptShown = (chrome) => chrome.waitFor(`!document.getElementById('permPrompt').hidden`, { what: 'permission question' });
const promptHidden = (chrome) => chrome.eval(`document.getElementById('permPrompt').hidden`);
const kept = (v) => {
  const file = join(v.dirs.data, 'site_permissions.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
};

test('a notification request is asked, remembered across a restart, and asked again once forgotten', { timeout: 180000 }, async () => {
  const first = await Velko.launch({ settings: { homepage: URL_ } });
  const home = first.dirs.home;
  try {
    const content = await first.content(URL_);
    const chrome = await first.chrome();
    assert.equal(await promptHidden(chrome), true);
    assert.equal(await content.eval('Notification.permission'), 'default');

    await ask(content);
    await promptShown(chrome);
    assert.equal(await chrome.eval(`document.getElementById('permText').textContent`),
      '127.0.0.1 szeretné használni: értesítések');
    // The page waits for the person.
    await sleep(300);
    assert.equal(await content.eval('window.__answer'), null);
    first.screenshot('permission-question');

    await click(chrome, '#permRemember');
    await click(chrome, '#permAllow');
    await answerIs(content, 'granted');
    assert.equal(await content.eval('Notification.permission'), 'granted');
    assert.equal(await promptHidden(chrome), true);
    assert.deepEqual(kept(first), { version: 1, sites: { [server.origin]: { notifications: 'allow' } } });

    // The next visit: granted at once, no question.
    await post(chrome, 'nav.go', { input: URL_ + '?again' });
    const again = await first.content(URL_ + '?again');
    await ask(again);
    await answerIs(again, 'granted');
    assert.equal(await promptHidden(chrome), true);
  } finally {
    await first.stop();
  }

  const second = await Velko.launch({ home, settings: { homepage: URL_ } });
  try {
    const content = await second.content(URL_);
    const chrome = await second.chrome();
    await ask(content);
    await answerIs(content, 'granted');
    await second.waitForLog(/Engedélykérés megjegyzett válasszal/);
    assert.equal(await promptHidden(chrome), true, 'answered from the profile, without a question');

    // The settings page lists it and forgets it.
    await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
    const settings = await second.content((u) => u.startsWith('velko://localhost/settings'));
    assert.deepEqual(await settings.eval(`[...document.querySelectorAll('#sitePermissions .site-row')]
      .map((e) => [...e.querySelectorAll('.site-name, .perm-feature, .perm-state')].map((x) => x.textContent).join(' | '))`),
    ['127.0.0.1 | értesítések | Engedélyezve']);
    await settings.eval(`document.querySelector('#sitePermissions .site-row button').scrollIntoView({ block: 'center' })`);
    await sleep(200);
    await click(settings, '#sitePermissions .site-row button');
    await second.waitForLog(/Megjegyzett engedély törölve/);
    assert.deepEqual(kept(second), { version: 1, sites: {} });

    // Back on the site: the question again; this time "Tiltás", remembered.
    await post(chrome, 'nav.go', { input: URL_ });
    const back = await second.content(URL_);
    assert.equal(await back.eval('Notification.permission'), 'default');
    await ask(back);
    await promptShown(chrome);
    await click(chrome, '#permRemember');
    await click(chrome, '#permDeny');
    await answerIs(back, 'denied');
    assert.equal(await back.eval('Notification.permission'), 'denied');
    assert.deepEqual(kept(second), { version: 1, sites: { [server.origin]: { notifications: 'deny' } } });
  } finally {
    await second.stop();
    second.cleanup();
  }
});

test('a page given the camera is marked in the tab strip until it is left', { timeout: 120000 }, async () => {
  const flags = '--host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" --use-fake-device-for-media-stream';
  const v = await Velko.launch({ settings: { homepage: URL_ }, env: { QTWEBENGINE_CHROMIUM_FLAGS: flags } });
  try {
    const content = await v.content(URL_);
    const chrome = await v.chrome();
    await content.eval(`(window.__camera = null, navigator.mediaDevices.getUserMedia({ video: true })
      .then((s) => { window.__camera = s.getVideoTracks().length ? 'stream' : 'empty'; }, (e) => { window.__camera = e.name; }), 0)`);
    await promptShown(chrome);
    assert.equal(await chrome.eval(`document.getElementById('permText').textContent`), '127.0.0.1 szeretné használni: kamera');
    await click(chrome, '#permAllow');
    await content.waitFor(`window.__camera === 'stream'`, { what: 'the camera stream' });
    const mark = `(() => { const m = document.querySelector('#tabsWrap .tab .tab-capture'); return m ? m.getAttribute('aria-label') : ''; })()`;
    await chrome.waitFor(`${mark} === 'A kamera használatban'`, { what: 'the camera mark' });
    v.screenshot('permission-camera-mark');
    assert.equal(kept(v), null, 'an answer without "remember" is not kept');

    await post(chrome, 'nav.go', { input: URL_ + '?masik' });
    await v.content(URL_ + '?masik');
    await chrome.waitFor(`${mark} === ''`, { what: 'the mark gone with the page' });
  } finally {
    await v.stop();
    v.cleanup();
  }
});
