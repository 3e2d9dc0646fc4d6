// New-window requests open no window: the link loads in the same tab.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/links': page('Linkek', `<a id="blank" target="_blank" href="/target">új ablak</a>
    <a id="mail" target="_blank" href="mailto:valaki@example.org">levél</a>`),
  '/target': page('Cél', '<h1>cél</h1>'),
});
after(() => server.close());

test('a target=_blank link loads in the same tab; a mail link does nothing', async () => {
  await withVelko('new-window', { settings: { homepage: server.url('/links') } }, async (v) => {
    const links = await v.content(server.url('/links'));
    // Counted once every view of the window is up: the HUD's page starts a moment after
    // the first pages have loaded.
    await v.view((url) => url.startsWith('velko://hud'), { what: 'HUD view' });
    const viewsBefore = (await v.targets()).length;
    await click(links, '#mail');
    await sleep(800);
    assert.equal(await links.eval('location.pathname'), '/links');
    await click(links, '#blank');
    await v.content(server.url('/target'));
    const chrome = await v.chrome();
    assert.equal(await chrome.eval(`document.querySelectorAll('#tabsWrap .tab').length`), 1, 'still one tab');
    assert.equal((await v.targets()).length, viewsBefore, 'no new view');
  });
});

// A web page asking for a new window never reaches an internal page, whatever form the
// address takes: the alias hosts, the velko scheme, an alias the browser redirects, or a
// web address that redirects to an alias.
test('new-window requests from a page never open an internal page', { timeout: 90000 }, async () => {
  server.route('/to-settings', { status: 302, body: '', headers: { location: 'http://velko.settings/' } });
  server.route('/to-history', { status: 302, body: '', headers: { location: 'velko://localhost/history/' } });
  server.route('/internal-links', page('Belső linkek', `
    <a id="alias" target="_blank" href="http://velko.settings/">beállítások</a>
    <a id="canonical" target="_blank" href="velko://localhost/history/">előzmények</a>`));
  await withVelko('new-window-internal', { settings: { homepage: server.url('/internal-links') } }, async (v) => {
    const p = await v.content(server.url('/internal-links'));
    const isInternal = (u) => u.startsWith('velko://localhost/') || u.startsWith('velko://settings') ||
      u.startsWith('velko://history') || u.startsWith('velko://newtab') || u.includes('//velko.');
    const contentUrls = async () => (await v.targets()).map((t) => t.url)
      .filter((u) => !u.startsWith('velko://chrome') && !u.startsWith('velko://hud') && !u.startsWith('data:'));

    await click(p, '#alias');
    await click(p, '#canonical');
    for (const url of ['http://velko.settings/', 'http://velko.history/', 'http://velko.localhost/',
      'HTTP://VELKO.LOCALHOST/settings/', 'http://velko.newtab:8080/', 'velko://settings/']) {
      await p.eval(`window.open(${JSON.stringify(url)}, '_blank'); true`);
    }
    await v.waitForLog(/new-window: belső cím weboldalról elutasítva.*velko\.settings/);
    await v.waitForLog(/new-window: belső cím weboldalról elutasítva.*velko\.localhost/);
    // Addresses that redirect into an internal page: the tab loads them, the redirect is refused.
    await p.eval(`window.open(${JSON.stringify(server.url('/to-settings'))}, '_blank'); true`);
    await v.waitForLog(/Navigáció elutasítva.*velko/);
    await sleep(1500);
    assert.ok(server.hits('/to-settings').length >= 1, 'the redirecting address was asked for');
    for (const u of await contentUrls()) assert.ok(!isInternal(u), `an internal page opened: ${u}`);
    const view = await v.view((u) => !isInternal(u) && !u.startsWith('velko://chrome') && !u.startsWith('velko://hud')
      && !u.startsWith('data:'), { what: 'the tab' });
    assert.ok(!isInternal(await view.eval('location.href')), 'the tab shows no internal page');

    await p.eval(`window.open(${JSON.stringify(server.url('/to-history'))}, '_blank'); true`).catch(() => {});
    await sleep(1500);
    for (const u of await contentUrls()) assert.ok(!isInternal(u), `an internal page opened: ${u}`);
    const chrome = await v.chrome();
    assert.equal(await chrome.eval(`document.querySelectorAll('#tabsWrap .tab').length`), 1, 'still one tab');
  });
});
