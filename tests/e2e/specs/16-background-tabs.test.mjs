// An awake background tab keeps its page running but gives up its widget after a short
// while hidden. Shown again, it must get a widget back and draw its page, unchanged: the
// same document (nothing reloaded, its script state intact), visible, and on screen.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const RED = [200, 40, 40];
const server = await startServer({
  '/red': page('Piros', `<style>html,body{margin:0;height:100%;background:rgb(${RED.join(',')})}</style>
    <h1>piros</h1><script>window.kept = Math.random(); window.seen = [];
    document.addEventListener('visibilitychange', () => window.seen.push(document.visibilityState));</script>`),
  '/two': page('Kettő', '<h1>kettő</h1>'),
});
after(() => server.close());

// The share of the screen painted in the page's own colour.
function redShare(shot) {
  if (!shot) return null;
  let red = 0;
  const n = shot.width * shot.height;
  for (let i = 0; i < n; i++) {
    const r = shot.rgb[i * 3], g = shot.rgb[i * 3 + 1], b = shot.rgb[i * 3 + 2];
    if (Math.abs(r - RED[0]) < 12 && Math.abs(g - RED[1]) < 12 && Math.abs(b - RED[2]) < 12) red++;
  }
  return red / n;
}

async function waitForShare(v, pred, what) {
  let share = null;
  for (let i = 0; i < 100; i++) {
    share = redShare(v.screenshot('background-tabs'));
    if (share === null || pred(share)) return share;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}: ${share}`);
}

test('a background tab shown again draws its page, kept as it was', { timeout: 90000 }, async () => {
  await withVelko('background-tabs', {
    settings: { homepage: server.url('/red'), disable_background_tab_sleep: true },
  }, async (v) => {
    const red = await v.content(server.url('/red'));
    const kept = await red.eval('window.kept');
    const chrome = await v.chrome();
    const share = await waitForShare(v, (s) => s > 0.4, 'the red page on screen');
    const hits = server.hits('/red').length;

    for (let round = 0; round < 2; round++) {
      await post(chrome, 'tab.new_with_url', { url: server.url('/two') });
      await v.content(server.url('/two'));
      // Hidden for longer than the widget is kept.
      await sleep(3500);
      assert.equal(await red.eval('document.visibilityState'), 'hidden');
      if (share !== null) assert.ok(redShare(v.screenshot('background-tabs-hidden')) < 0.05, 'the hidden page is not drawn');

      const two = Number(await chrome.eval(`document.querySelector('#tabsWrap .tab.active').dataset.id`));
      const id = await chrome.eval(`document.querySelector('#tabsWrap .tab:not(.active)').dataset.id`);
      await post(chrome, 'tab.activate', { id: Number(id) });
      await red.waitFor(`document.visibilityState === 'visible'`, { what: 'the page visible again' });
      if (share !== null) await waitForShare(v, (s) => s > share * 0.9, 'the red page drawn again');
      assert.equal(await red.eval('window.kept'), kept, 'the same document');
      const box = await red.eval('[window.innerWidth, window.innerHeight]');
      assert.ok(box[0] > 100 && box[1] > 100, JSON.stringify(box));
      await post(chrome, 'tab.close', { id: two });
      await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 1`, { what: 'one tab left' });
    }
    assert.equal(server.hits('/red').length, hits, 'the page was never loaded again');
  });
});
