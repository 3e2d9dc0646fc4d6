// Bookmarks, history and home shortcuts through the chrome and internal pages.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, sleep, click } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/recipe': page('Lecsó recept', '<h1>Lecsó</h1>'),
  '/blog': page('Blog', '<h1>Blog</h1>'),
});
after(() => server.close());

test('bookmark a page; it appears on the bookmark bar and goes away again', async () => {
  await withVelko('bookmarks', { settings: { homepage: server.url('/recipe') } }, async (v) => {
    await v.content(server.url('/recipe'));
    const chrome = await v.chrome();
    await click(chrome, '#bookmarkBtn');
    await chrome.waitFor(`[...document.querySelectorAll('#bookmarkBarInner .bm-item')].some((e) => e.textContent.includes('Lecsó recept'))`,
      { what: 'bookmark bar item' });
    await post(chrome, 'bookmark.toggle');
    await chrome.waitFor(`![...document.querySelectorAll('#bookmarkBarInner .bm-item')].some((e) => e.textContent.includes('Lecsó recept'))`,
      { what: 'bookmark removed' });
  });
});

test('visited pages are listed on the history page, newest first', async () => {
  await withVelko('history', { settings: { homepage: server.url('/recipe') } }, async (v) => {
    await v.content(server.url('/recipe'));
    const chrome = await v.chrome();
    await sleep(1100);  // visits are kept in whole seconds
    await post(chrome, 'nav.go', { input: server.url('/blog') });
    await v.content(server.url('/blog'));
    await sleep(300);
    await post(chrome, 'nav.go', { input: 'velko://localhost/history/' });
    const history = await v.content((u) => u.startsWith('velko://localhost/history'));
    const text = await history.waitFor(`document.body.innerText.includes('Blog') && document.body.innerText`);
    assert.ok(text.includes('Lecsó recept'), text);
    assert.ok(text.indexOf('Blog') < text.indexOf('Lecsó recept'), `newest first:\n${text}`);
  });
});

test('a home shortcut with a keyword shows on the new-tab page and opens by its keyword', async () => {
  await withVelko('shortcuts', {}, async (v) => {
    const newtab = await v.content((u) => u.startsWith('velko://localhost/newtab'));
    await post(newtab, 'shortcut.add', { url: server.url('/blog'), title: 'Blog', keyword: 'bl' });
    await sleep(300);
    await newtab.send('Page.reload');
    const fresh = await v.content((u) => u.startsWith('velko://localhost/newtab'));
    await fresh.waitFor(`document.body.innerText.includes('Blog')`, { what: 'shortcut tile' });
    const chrome = await v.chrome();
    await post(chrome, 'shortcut.open_keyword', { keyword: 'bl' });
    await v.content(server.url('/blog'));
  });
});
