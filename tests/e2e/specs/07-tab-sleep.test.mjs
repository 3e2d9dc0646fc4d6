// Background tab sleep: with "disable_background_tab_sleep" false, a background tab
// loses its view after its idle time (checked on the 30-second tick) and gets it back,
// with its page, when activated.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/one': page('Egy', '<h1>egy</h1>'),
  '/two': page('Kettő', '<h1>kettő</h1>'),
});
after(() => server.close());

test('a background tab falls asleep and wakes on activation', { timeout: 120000 }, async () => {
  await withVelko('tab-sleep', {
    settings: { homepage: server.url('/one'), disable_background_tab_sleep: false, tab_sleep_after_secs: 1 },
  }, async (v) => {
    await v.content(server.url('/one'));
    const chrome = await v.chrome();
    await post(chrome, 'tab.new_with_url', { url: server.url('/two') });
    await v.content(server.url('/two'));
    // The first tab is now in the background; the next tick puts it to sleep.
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab.sleeping').length === 1`,
      { timeoutMs: 70000, what: 'a sleeping tab' });
    assert.ok(!(await v.urls()).includes(server.url('/one')), 'the sleeping tab has no view');
    const hitsBefore = server.hits('/one').length;
    const id = await chrome.eval(`document.querySelector('#tabsWrap .tab.sleeping').dataset.id`);
    await post(chrome, 'tab.activate', { id: Number(id) });
    await v.content(server.url('/one'));
    assert.equal(server.hits('/one').length, hitsBefore + 1, 'the page was loaded again');
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab.sleeping').length === 0 ||
      !document.querySelector('#tabsWrap .tab.active.sleeping')`);
  });
});

test('closing the active tab wakes the sleeping tab that takes over', { timeout: 60000 }, async () => {
  await withVelko('tab-sleep-close', {
    settings: { homepage: server.url('/one'), disable_background_tab_sleep: false },
  }, async (v) => {
    await v.content(server.url('/one'));
    const chrome = await v.chrome();
    await post(chrome, 'tab.new_with_url', { url: server.url('/two') });
    await v.content(server.url('/two'));
    // Switching away froze the first tab at once.
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab.sleeping').length === 1`, { what: 'a sleeping tab' });
    assert.ok(!(await v.urls()).includes(server.url('/one')), 'the sleeping tab has no view');
    const hitsBefore = server.hits('/one').length;
    await post(chrome, 'tab.close.active');
    const one = await v.content(server.url('/one'));
    assert.equal(server.hits('/one').length, hitsBefore + 1, 'the page was loaded again');
    assert.equal(await one.eval(`document.querySelector('h1').textContent`), 'egy');
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 1 &&
      !!document.querySelector('#tabsWrap .tab.active:not(.sleeping)')`, { what: 'one awake active tab' });
    // The content area shows the page: it is laid out and visible.
    const box = await one.eval(`[window.innerWidth, window.innerHeight, document.visibilityState]`);
    assert.ok(box[0] > 100 && box[1] > 100, JSON.stringify(box));
    assert.equal(box[2], 'visible');
    v.screenshot('tab-sleep-close-woken');
  });
});
