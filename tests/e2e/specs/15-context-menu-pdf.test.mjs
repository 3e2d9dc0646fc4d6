// The context menu is ours, drawn by the HUD: a right-click on a link in a page shows it
// (in Hungarian), and its first entry opens the link in a new tab. Ctrl+P saves the page
// as PDF into the downloads folder, and the downloads panel lists it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withVelko, post, pressKey, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/links': page('Linkek / és PDF', '<p style="font:20px serif">Egy bekezdés a PDF-be.</p>' +
    '<p><a id="next" href="/next" style="font-size:24px">A következő oldal</a></p>' +
    '<p><a id="inner" href="velko://localhost/settings/">Beállítások</a></p>'),
  '/next': page('Következő', '<p>Itt vagyunk.</p>'),
});
const downloads = mkdtempSync(join(tmpdir(), 'velko-e2e-pdf-'));
after(() => { server.close(); rmSync(downloads, { recursive: true, force: true }); });

async function hudView(v) {
  const hud = await v.view((url) => url.startsWith('velko://hud'), { what: 'HUD view' });
  await hud.waitFor(`!!document.getElementById('contextMenuLayer')`, { what: 'HUD page' });
  return hud;
}

async function rightClick(cdp, selector) {
  const box = await cdp.eval(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: r.left + 10, y: r.top + r.height / 2 }; })()`);
  for (const type of ['mousePressed', 'mouseReleased'])
    await cdp.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'right', buttons: 2, clickCount: 1 });
  return box;
}

const menuItems = `[...document.querySelectorAll('#contextMenu .context-menu-item')]
  .map((b) => [b.textContent, b.disabled])`;

test('a right-click on a link shows our menu; "Megnyitás új lapon" opens the link in a new tab', async () => {
  await withVelko('context-menu', { settings: { homepage: server.url('/links') } }, async (v) => {
    const content = await v.content(server.url('/links'));
    const chrome = await v.chrome();
    const hud = await hudView(v);
    const at = await rightClick(content, '#next');
    await hud.waitFor(`!document.getElementById('contextMenuLayer').hidden`, { what: 'the menu on the HUD' });
    const items = await hud.eval(menuItems);
    assert.deepEqual(items.slice(0, 2), [['Megnyitás új lapon', false], ['Link címének másolása', false]]);
    assert.deepEqual(items.map((i) => i[0]).slice(2), ['Vissza', 'Előre', 'Újratöltés', 'Mentés PDF-ként']);
    // At the pointer, in window coordinates: the content view lies under the 112-pixel strip.
    const box = await hud.eval(`(() => { const r = document.getElementById('contextMenu').getBoundingClientRect();
      return { x: r.left, y: r.top, w: innerWidth, h: innerHeight }; })()`);
    assert.equal(Math.round(box.x), Math.round(at.x));
    assert.equal(Math.round(box.y), Math.round(at.y) + 112);
    assert.equal(box.h, (await chrome.eval('innerHeight')) + (await content.eval('innerHeight')),
      'the HUD covers the window while the menu is open');
    await sleep(300);
    v.screenshot('context-menu-link');

    // Escape closes it, nothing happens; a right-click on the link again and a real click on the entry.
    await pressKey(hud, 'Escape', 'Escape', 27);
    await hud.waitFor(`document.getElementById('contextMenuLayer').hidden`, { what: 'the menu closed by Escape' });
    assert.equal(await chrome.eval(`document.querySelectorAll('#tabsWrap .tab').length`), 1);
    await rightClick(content, '#next');
    await hud.waitFor(`!document.getElementById('contextMenuLayer').hidden`, { what: 'the menu again' });
    const entry = await hud.eval(`(() => { const r = document.querySelector('#contextMenu .context-menu-item').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
    for (const type of ['mousePressed', 'mouseReleased'])
      await hud.send('Input.dispatchMouseEvent', { type, x: entry.x, y: entry.y, button: 'left', buttons: 1, clickCount: 1 });
    await v.content(server.url('/next'));
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 2`, { what: 'a second tab' });
    await hud.waitFor(`document.getElementById('contextMenuLayer').hidden`, { what: 'the menu gone' });

    // A link to an internal page is offered to copy, never to open.
    const first = await chrome.eval(`Number(document.querySelectorAll('#tabsWrap .tab')[0].dataset.id)`);
    await post(chrome, 'tab.activate', { id: first });
    await content.waitFor(`document.visibilityState === 'visible'`, { what: 'the first tab in front again' });
    await rightClick(content, '#inner');
    await hud.waitFor(`!document.getElementById('contextMenuLayer').hidden`, { what: 'the menu on the internal link' });
    assert.deepEqual((await hud.eval(menuItems))[0], ['Megnyitás új lapon', true]);
    await pressKey(hud, 'Escape', 'Escape', 27);
  });
});

test('Ctrl+P writes the page as PDF into the downloads folder and the downloads panel lists it', async () => {
  await withVelko('save-pdf', { settings: { homepage: server.url('/links'), downloads_directory: downloads } }, async (v) => {
    const content = await v.content(server.url('/links'));
    const chrome = await v.chrome();
    await pressKey(content, 'p', 'KeyP', 80, '', 2);  // Ctrl+P with the focus in the page
    const name = 'Linkek és PDF.pdf';
    await chrome.waitFor(`[...document.querySelectorAll('#downloadList .dl-row')].some((r) =>
      r.textContent.includes(${JSON.stringify(name)}) && r.classList.contains('dl-completed'))`,
    { what: 'completed PDF row', timeoutMs: 30000 });
    const file = join(downloads, name);
    assert.ok(existsSync(file), `${file} exists (folder: ${readdirSync(downloads)})`);
    const bytes = readFileSync(file);
    assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
    assert.ok(bytes.length > 1000, `a real document (${bytes.length} bytes)`);
    // A second save never overwrites the first.
    await pressKey(content, 'p', 'KeyP', 80, '', 2);
    await chrome.waitFor(`[...document.querySelectorAll('#downloadList .dl-row')].some((r) =>
      r.textContent.includes('Linkek és PDF (1).pdf') && r.classList.contains('dl-completed'))`,
    { what: 'the second PDF row', timeoutMs: 30000 });
    assert.deepEqual(readFileSync(file), bytes);
    await sleep(300);
    v.screenshot('save-pdf-downloads');

    // An internal page is saved as it is shown, like any other.
    await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
    const settings = await v.content((u) => u.startsWith('velko://localhost/settings'));
    const before = new Set(readdirSync(downloads));
    await pressKey(settings, 'p', 'KeyP', 80, '', 2);
    await chrome.waitFor(`[...document.querySelectorAll('#downloadList .dl-row')]
      .filter((r) => r.classList.contains('dl-completed')).length === 3`, { what: 'the third PDF row', timeoutMs: 30000 });
    const added = readdirSync(downloads).filter((f) => !before.has(f));
    assert.equal(added.length, 1, `one new file: ${added}`);
    assert.match(added[0], /\.pdf$/);
    assert.equal(readFileSync(join(downloads, added[0])).subarray(0, 5).toString('latin1'), '%PDF-');
  });
});
