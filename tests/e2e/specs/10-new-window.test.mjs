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
