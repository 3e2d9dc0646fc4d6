// Zoom: Ctrl+plus / Ctrl+minus and Ctrl+wheel in the page walk the zoom steps, the address
// box shows the badge, the site keeps its zoom across a restart, and the badge resets it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withVelko, pressKey, click, Velko } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/zoom': page('Nagyítás', '<h1>Nagyítás</h1><p>szöveg</p>'),
});
after(() => server.close());

const ratio = (content, r) => content.waitFor(`Math.abs(window.devicePixelRatio - ${r}) < 0.01`, { what: `zoom ${r}` });
const badge = (chrome, text) => chrome.waitFor(text === null
  ? `document.getElementById('zoomBadge').hidden`
  : `!document.getElementById('zoomBadge').hidden && document.getElementById('zoomBadge').textContent === ${JSON.stringify(text)}`,
{ what: `badge ${text}` });

test('zoom keys, Ctrl+wheel and the badge; the site keeps its zoom after a restart', { timeout: 120000 }, async () => {
  await withVelko('zoom', { settings: { homepage: server.url('/zoom') } }, async (v) => {
    const content = await v.content(server.url('/zoom'));
    const chrome = await v.chrome();
    const base = await content.eval('window.devicePixelRatio');
    assert.equal(await chrome.eval(`document.getElementById('zoomBadge').hidden`), true, 'no badge at 100%');

    await pressKey(content, '=', 'Equal', 187, '', 2);  // Ctrl+plus (the = key)
    await badge(chrome, '110%');
    await ratio(content, base * 1.1);
    await pressKey(content, '+', 'NumpadAdd', 107, '', 2);
    await ratio(content, base * 1.25);
    await pressKey(content, '-', 'Minus', 189, '', 2);
    await ratio(content, base * 1.1);
    // Ctrl+wheel up: one step in; the page does not scroll.
    await content.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x: 200, y: 200, deltaX: 0, deltaY: -120, modifiers: 2 });
    await ratio(content, base * 1.25);
    await badge(chrome, '125%');
    // A second turn of the wheel, not the same gesture: the page takes one step per 80 ms.
    await new Promise((r) => setTimeout(r, 200));
    await content.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x: 200, y: 200, deltaX: 0, deltaY: 120, modifiers: 2 });
    await ratio(content, base * 1.1);
    await pressKey(content, '=', 'Equal', 187, '', 2);
    await pressKey(content, '=', 'Equal', 187, '', 2);
    await ratio(content, base * 1.5);
    await badge(chrome, '150%');
    v.screenshot('zoom-badge');
    const file = join(v.dirs.data, 'site_zoom.json');
    assert.ok(existsSync(file));
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { version: 1, sites: { '127.0.0.1': 150 } });

    await v.stop();
    const w = await Velko.launch({ home: v.dirs.home, settings: { homepage: server.url('/zoom') } });
    try {
      const again = await w.content(server.url('/zoom'));
      const chrome2 = await w.chrome();
      await ratio(again, base * 1.5);
      await badge(chrome2, '150%');
      await click(chrome2, '#zoomBadge');
      await ratio(again, base);
      await badge(chrome2, null);
      await pressKey(again, '-', 'Minus', 189, '', 2);
      await ratio(again, base * 0.9);
      await pressKey(again, '0', 'Digit0', 48, '', 2);
      await ratio(again, base);
      assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { version: 1, sites: {} });
    } finally {
      await w.stop();
    }
  });
});
