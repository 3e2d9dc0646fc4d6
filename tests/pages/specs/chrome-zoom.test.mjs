// Chrome page, zoom badge: shown in the address box only away from 100%, a click resets,
// and the zoom keys work while the focus is in the chrome.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, shot } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const nav = { type: 'nav.update', payload: { url: 'http://127.0.0.1/recept', can_back: true, can_forward: false } };

describe('zoom badge', () => {
  test('hidden at 100%, "125%" otherwise, a click posts zoom.reset; the keys post the steps', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    assert.equal(await page.$eval('#zoomBadge', (e) => e.hidden), true);
    await recv(page, { type: 'zoom.level', payload: { percent: 125 } });
    assert.deepEqual(await page.$eval('#zoomBadge', (e) => [e.hidden, e.textContent, e.title]),
      [false, '125%', 'Nagyítás: 125% — kattintásra 100%']);
    await clearMessages(page);
    await page.click('#zoomBadge');
    await page.keyboard.press('Control+Equal');
    await page.keyboard.press('Control+Minus');
    await page.keyboard.press('Control+Digit0');
    assert.deepEqual((await posted(page)).filter((m) => m.type.startsWith('zoom.')).map((m) => m.type),
      ['zoom.reset', 'zoom.in', 'zoom.out', 'zoom.reset']);
    await recv(page, { type: 'zoom.level', payload: { percent: 100 } });
    assert.equal(await page.$eval('#zoomBadge', (e) => e.hidden), true);
    await recv(page, { type: 'zoom.level', payload: { percent: 'sok' } });
    assert.equal(await page.$eval('#zoomBadge', (e) => e.hidden), true, 'nonsense counts as 100%');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screenshot, ${theme} theme`, async () => {
      const page = await fx.open(`/chrome?theme=${theme}`, { colorScheme: theme, reducedMotion: 'reduce', viewport: { width: 1200, height: 112 } });
      await recv(page, nav);
      await recv(page, { type: 'zoom.level', payload: { percent: 150 } });
      await new Promise((r) => setTimeout(r, 150));
      await shot(page, `chrome-zoom-${theme}`, { clip: { x: 600, y: 44, width: 600, height: 40 } });
      await page.close();
    });
  }
});
