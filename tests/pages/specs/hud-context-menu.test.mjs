// The context menu the HUD draws: entries as the shell names them, placed at the pointer
// and kept inside the window, worked by mouse and keyboard, and its look in both themes.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, shot } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const ITEMS = [
  { id: 'open-link', label: 'Megnyitás új lapon', enabled: true, separator_before: false },
  { id: 'copy-link', label: 'Link címének másolása', enabled: true, separator_before: false },
  { id: 'copy-selection', label: 'Másolás', enabled: true, separator_before: true },
  { id: 'search', label: 'Keresés: „<b>alma</b> körte”', enabled: true, separator_before: false },
  { id: 'back', label: 'Vissza', enabled: false, separator_before: true },
  { id: 'forward', label: 'Előre', enabled: false, separator_before: false },
  { id: 'reload', label: 'Újratöltés', enabled: true, separator_before: false },
  { id: 'save-pdf', label: 'Mentés PDF-ként', enabled: true, separator_before: false },
  { id: 'inspect', label: 'Vizsgálat', enabled: true, separator_before: true },
];
const showMsg = (payload) => ({ type: 'context_menu.show', payload: { id: 5, x: 100, y: 80, items: ITEMS, ...payload } });

async function menuState(page) {
  return page.evaluate(() => {
    const layer = document.getElementById('contextMenuLayer');
    const box = document.getElementById('contextMenu').getBoundingClientRect();
    return {
      open: !layer.hidden,
      labels: [...document.querySelectorAll('#contextMenu .context-menu-item')].map((b) => b.textContent),
      separators: document.querySelectorAll('#contextMenu .context-menu-sep').length,
      box: { x: Math.round(box.left), y: Math.round(box.top), right: Math.round(box.right), bottom: Math.round(box.bottom) },
      active: (document.querySelector('#contextMenu .context-menu-item.active') || {}).textContent || null,
      focused: document.activeElement && (document.activeElement.textContent || document.activeElement.id),
    };
  });
}

async function sent(page) {
  return (await posted(page)).filter((m) => m.type.startsWith('context_menu.'));
}

describe('HUD context menu', () => {
  test('drawn at the pointer with the shell\'s labels as text; a click sends the id with the menu\'s id', async () => {
    const page = await fx.open('/hud', { viewport: { width: 1000, height: 700 } });
    await clearMessages(page);
    await recv(page, showMsg());
    const s = await menuState(page);
    assert.equal(s.open, true);
    assert.deepEqual(s.labels, ITEMS.map((i) => i.label));
    assert.equal(await page.evaluate(() => document.querySelectorAll('#contextMenu b').length), 0, 'text, not markup');
    assert.equal(s.separators, 3);
    assert.deepEqual([s.box.x, s.box.y], [100, 80]);
    // A disabled entry does nothing; an enabled one is chosen once and the menu closes.
    await page.click('text=Vissza', { force: true });
    assert.deepEqual(await sent(page), []);
    await page.click('text=Link címének másolása');
    assert.deepEqual(await sent(page), [{ type: 'context_menu.choose', payload: { menu: 5, item: 'copy-link' } }]);
    assert.equal((await menuState(page)).open, false);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('kept inside the window near the right and bottom edges', async () => {
    // Without the opening animation, so the box measured is the final one.
    const page = await fx.open('/hud', { reducedMotion: 'reduce', viewport: { width: 800, height: 500 } });
    for (const [x, y] of [[790, 490], [790, 10], [5, 495], [-20, -20]]) {
      await recv(page, showMsg({ x, y }));
      const { box } = await menuState(page);
      assert.ok(box.x >= 0 && box.y >= 0 && box.right <= 800 && box.bottom <= 500, `${x},${y}: ${JSON.stringify(box)}`);
      if (x > 400) assert.equal(box.right, x, 'opens to the left of the pointer');
    }
    // The HUD grows to the window only after the menu arrives: the menu is placed again.
    await page.setViewportSize({ width: 360, height: 220 });
    await recv(page, showMsg({ x: 600, y: 300 }));
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.waitForFunction(() => document.getElementById('contextMenu').getBoundingClientRect().left === 600);
    await page.close();
  });

  test('arrows skip disabled entries, Enter chooses, Escape and a click outside close it', async () => {
    const page = await fx.open('/hud');
    await clearMessages(page);
    await recv(page, showMsg());
    await page.keyboard.press('ArrowDown');
    assert.equal((await menuState(page)).active, 'Megnyitás új lapon');
    await page.keyboard.press('ArrowUp');
    assert.equal((await menuState(page)).active, 'Vizsgálat', 'wraps to the last');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    const s = await menuState(page);
    assert.equal(s.active, 'Keresés: „<b>alma</b> körte”', 'Vissza and Előre are skipped');
    assert.equal(s.focused, s.active);
    await page.keyboard.press('Enter');
    await recv(page, showMsg({ id: 6 }));
    await page.keyboard.press('Escape');
    await recv(page, showMsg({ id: 7 }));
    await page.mouse.click(700, 600);
    await recv(page, showMsg({ id: 8 }));
    await recv(page, { type: 'context_menu.hide' });
    await page.keyboard.press('Escape');
    assert.deepEqual(await sent(page), [
      { type: 'context_menu.choose', payload: { menu: 5, item: 'search' } },
      { type: 'context_menu.close', payload: { menu: 6 } },
      { type: 'context_menu.close', payload: { menu: 7 } },
    ]);
    assert.equal((await menuState(page)).open, false);
    // A menu without entries is never drawn.
    await recv(page, showMsg({ id: 9, items: [] }));
    assert.equal((await menuState(page)).open, false);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screenshot, ${theme}`, async () => {
      const page = await fx.open('/hud', { colorScheme: theme, reducedMotion: 'reduce', viewport: { width: 900, height: 560 } });
      // A page behind the transparent HUD, as the tab's content would be.
      await page.evaluate((dark) => {
        const back = document.createElement('div');
        back.style.cssText = `position:fixed;inset:0;z-index:-1;padding:40px 80px;font:16px/1.6 serif;` +
          `background:${dark ? '#1f2023' : '#fff'};color:${dark ? '#ddd' : '#222'}`;
        back.innerHTML = '<h1>Egy cikk címe</h1>' + '<p>Lorem ipsum dolor sit amet, <a href="#">egy link</a>. '.repeat(10) + '</p>';
        document.body.appendChild(back);
      }, theme === 'dark');
      await recv(page, showMsg({ x: 240, y: 150 }));
      await page.keyboard.press('ArrowDown');
      await shot(page, `hud-context-menu-${theme}`);
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    });
  }
});
