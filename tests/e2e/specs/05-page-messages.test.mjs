// The sender rule: an ordinary web page that posts "settings.write" or "window.close"
// changes nothing, even when it claims to be the settings page; the settings page's own
// write is stored in settings.json.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({ '/evil': page('Gonosz', '<h1>gonosz</h1>') });
after(() => server.close());

test('a web page cannot write settings or close the window; the settings page can write', async () => {
  await withVelko('page-messages', { settings: { homepage: server.url('/evil') } }, async (v) => {
    const evil = await v.content(server.url('/evil'));
    const before = v.readSettings();
    await post(evil, 'settings.write', { key: 'homepage', value: 'https://evil.example/' });
    await post(evil, 'window.close');
    // Calling the channel's transport directly, claiming the settings page's address.
    await evil.eval(`qt.webChannelTransport.send(JSON.stringify({ type: 6, object: 'ipcHost', method: 'postMessage',
      args: [JSON.stringify({ type: 'settings.write', payload: { key: 'search_template', value: 'https://evil.example/?q={query}' } }),
             'velko://localhost/settings/'], id: 99 }))`);
    await sleep(1000);
    assert.equal(v.exitCode, undefined, 'the browser is still running');
    assert.deepEqual(v.readSettings(), before, 'settings.json unchanged');

    const chrome = await v.chrome();
    await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
    const settings = await v.content((u) => u.startsWith('velko://localhost/settings'));
    await post(settings, 'settings.write', { key: 'homepage', value: server.url('/home') });
    await v.waitForSettings((st) => st.homepage === server.url('/home'), { what: 'the new homepage' });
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
