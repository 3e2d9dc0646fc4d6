// The first window: the chrome page above the new-tab page; typing an address and Enter
// loads it, and the tab strip and the address box follow.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { withVelko, typeAndEnter } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/a': page('Első oldal', '<h1>Első</h1><a id="next" href="/b">tovább</a>'),
  '/b': page('Második oldal', '<h1>Második</h1>'),
});
after(() => server.close());

test('the first run shows the chrome page and the new-tab page', async () => {
  await withVelko('first-run', {}, async (v) => {
    const chrome = await v.chrome();
    const newtab = await v.content((u) => u.startsWith('velko://localhost/newtab'));
    assert.equal(await newtab.eval('location.protocol'), 'velko:');
    assert.ok(await newtab.eval('document.body.innerText.length > 0'), 'the new-tab page has content');
    assert.equal(await chrome.eval(`document.querySelectorAll('#tabsWrap .tab').length`), 1);
    assert.ok(existsSync(join(v.dirs.data, 'history.sqlite')), 'history.sqlite created');
    await new Promise((r) => setTimeout(r, 800));
  });
});

test('typing an address and Enter loads it; the tab and the address box update', async () => {
  await withVelko('typed-address', {}, async (v) => {
    const chrome = await v.chrome();
    await typeAndEnter(chrome, '#omnibox', server.url('/a'));
    const a = await v.content(server.url('/a'));
    assert.equal(await a.eval('document.title'), 'Első oldal');
    await chrome.waitFor(`[...document.querySelectorAll('#tabsWrap .tab.active .tab-title')].some((e) => e.textContent === 'Első oldal')`,
      { what: 'active tab titled "Első oldal"' });
    await chrome.waitFor(`document.getElementById('omnibox').value === ${JSON.stringify(server.url('/a'))}`,
      { what: 'address box showing /a' });
    // A link in the page: the address box follows the tab.
    await a.eval(`document.getElementById('next').click()`);
    await chrome.waitFor(`document.getElementById('omnibox').value === ${JSON.stringify(server.url('/b'))}`,
      { what: 'address box showing /b' });
    await chrome.waitFor(`[...document.querySelectorAll('#tabsWrap .tab.active .tab-title')].some((e) => e.textContent === 'Második oldal')`);
  });
});
