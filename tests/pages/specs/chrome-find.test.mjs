// Chrome page, find bar: opened and closed by the shell, it posts the text as typed, Enter
// and Shift+Enter for the next and previous match, Escape to close; it draws the count.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, shot } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const tabs = { type: 'tabs.update', payload: { tabs: [{ id: 1, url: 'http://127.0.0.1/gyumolcs', title: 'Gyümölcsök', state: 'active', audio_playing: false, favicon: '' }], active: 1 } };
const nav = { type: 'nav.update', payload: { url: 'http://127.0.0.1/gyumolcs', can_back: true, can_forward: false } };

describe('find bar', () => {
  test('messages: typing, Enter, Shift+Enter, the buttons, Escape; Ctrl+F and F3 anywhere', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    assert.equal(await page.$eval('#findBar', (e) => e.hidden), true, 'hidden until the shell opens it');
    await page.keyboard.press('Control+f');
    await page.keyboard.press('F3');
    await page.keyboard.press('Shift+F3');
    assert.deepEqual((await posted(page)).filter((m) => m.type.startsWith('find.')),
      [{ type: 'find.open' }, { type: 'find.next', payload: { backwards: false } },
        { type: 'find.next', payload: { backwards: true } }]);

    await recv(page, { type: 'find.bar', payload: { open: true, text: 'régi' } });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'findInput');
    assert.equal(await page.$eval('#findInput', (e) => e.value), 'régi');
    assert.deepEqual(await page.$eval('#findInput', (e) => [e.selectionStart, e.selectionEnd]), [0, 4],
      'the kept text is selected, so typing replaces it');
    await clearMessages(page);
    await page.keyboard.type('al');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Shift+Enter');
    await page.click('#findNextBtn');
    await page.click('#findPrevBtn');
    await page.click('#findCloseBtn');
    await page.focus('#findInput');
    await page.keyboard.press('Escape');
    const q = (text, backwards = false) => ({ type: 'find.query', payload: { text, backwards } });
    assert.deepEqual(await posted(page), [q('a'), q('al'), q('al'), q('al', true), q('al'), q('al', true),
      { type: 'find.close' }, { type: 'find.close' }]);
    await page.close();
  });

  test('the count: "3 / 17", "0 / 0" marked, nothing for an empty box; closing hides the bar', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await recv(page, { type: 'find.bar', payload: { open: true, text: '' } });
    await recv(page, { type: 'find.result', payload: { active: 3, total: 17 } });
    assert.equal(await page.$eval('#findCount', (e) => e.textContent), '', 'no count without a text');
    await page.keyboard.type('alma');
    await recv(page, { type: 'find.result', payload: { active: 3, total: 17 } });
    assert.equal(await page.$eval('#findCount', (e) => e.textContent), '3 / 17');
    await recv(page, { type: 'find.result', payload: { active: 0, total: 0 } });
    assert.equal(await page.$eval('#findCount', (e) => e.textContent), '0 / 0');
    assert.equal(await page.$eval('#findBar', (e) => e.classList.contains('find-none')), true);
    // Nonsense from a broken message shows no nonsense.
    await recv(page, { type: 'find.result', payload: { active: 9, total: 'sok' } });
    assert.equal(await page.$eval('#findCount', (e) => e.textContent), '0 / 0');
    await recv(page, { type: 'find.bar', payload: { open: false, text: 'alma' } });
    assert.equal(await page.$eval('#findBar', (e) => e.hidden), true);
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'findInput');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screenshot, ${theme} theme: the bar under the bookmark bar`, async () => {
      const page = await fx.open(`/chrome?theme=${theme}`, { colorScheme: theme, reducedMotion: 'reduce', viewport: { width: 1200, height: 148 } });
      await recv(page, tabs);
      await recv(page, nav);
      await recv(page, { type: 'bookmarks.bar', payload: { visible: true, items: [{ url: 'http://127.0.0.1/a', title: 'Receptek' }] } });
      await recv(page, { type: 'find.bar', payload: { open: true, text: '' } });
      await page.keyboard.type('alma');
      await recv(page, { type: 'find.result', payload: { active: 3, total: 17 } });
      await new Promise((r) => setTimeout(r, 150));
      const box = await page.$eval('#findBar', (e) => { const r = e.getBoundingClientRect(); return [r.top, r.height]; });
      assert.deepEqual(box, [112, 36], 'the row the shell makes room for');
      await shot(page, `chrome-find-${theme}`, { clip: { x: 0, y: 0, width: 1200, height: 148 } });
      await page.keyboard.type('xyz');
      await recv(page, { type: 'find.result', payload: { active: 0, total: 0 } });
      await shot(page, `chrome-find-none-${theme}`, { clip: { x: 600, y: 100, width: 600, height: 48 } });
      await page.close();
    });
  }
});
