// A page's file input never stops the browser: the engine's hook is answered at once and
// the file is picked in a dialog of our own that blocks nothing; the picked file reaches
// the input that asked, with its name, size and bytes. The dialog here is the real one,
// told by VELKO_TEST_FILE_CHOICE which file to pick once it is shown.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withVelko, click, post } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/other': page('Másik', '<h1>másik</h1>'),
  '/upload': page('Feltöltés', `
    <input type="file" id="single" style="display:block;width:300px;height:60px">
    <label id="viaLabel" for="hidden" style="display:block;width:300px;height:60px">válassz</label>
    <input type="file" id="hidden" hidden>
    <script>
      window.seen = [];
      for (const id of ['single', 'hidden']) {
        const input = document.getElementById(id);
        input.addEventListener('change', async () => {
          const f = input.files[0];
          window.seen.push({ id, count: input.files.length, name: f && f.name, size: f && f.size, text: f && await f.text() });
        });
      }
    </script>`),
});
after(() => server.close());

const dir = mkdtempSync(join(tmpdir(), 'velko-chooser-'));
after(() => rmSync(dir, { recursive: true, force: true }));
const chosen = join(dir, 'valasztott fájl.txt');
const body = 'Helló, fájl! ' + 'x'.repeat(5000);
writeFileSync(chosen, body);

test("a chosen file reaches the page's input, its name and size seen by the page", { timeout: 120000 }, async () => {
  await withVelko('file-chooser', { settings: { homepage: server.url('/upload') }, env: { VELKO_TEST_FILE_CHOICE: chosen } },
    async (v) => {
      const chrome = await v.chrome();
      const upload = await v.content(server.url('/upload'));
      // A real click on the input, and one on a label of a hidden input.
      const cases = [['#single', 'single'], ['#viaLabel', 'hidden']];
      for (const [selector, id] of cases) {
        await click(upload, selector);
        await upload.waitFor(`window.seen.some((s) => s.id === ${JSON.stringify(id)})`, { what: `the file in #${id}` });
      }
      const seen = await upload.eval('window.seen');
      const size = Buffer.byteLength(body);
      assert.deepEqual(seen, cases.map(([, id]) => ({ id, count: 1, name: 'valasztott fájl.txt', size, text: body })));
      assert.equal(await chrome.eval('1 + 1'), 2);
    });
});

test('while the file dialog is open, the chrome, other tabs and the page itself go on; leaving the page closes it',
  { timeout: 120000 }, async () => {
    await withVelko('file-chooser-open', { settings: { homepage: server.url('/upload') } }, async (v) => {
      const chrome = await v.chrome();
      const upload = await v.content(server.url('/upload'));
      await click(upload, '#single');
      await v.waitForLog(/Fájlválasztó megnyitva/);
      assert.equal(await upload.eval('document.title'), 'Feltöltés', 'the page answers');
      assert.equal(await chrome.eval('1 + 1'), 2, 'the chrome answers');
      await post(chrome, 'tab.new_with_url', { url: server.url('/other') });
      const other = await v.content(server.url('/other'));
      assert.equal(await other.eval('document.title'), 'Másik');
      const ids = await chrome.eval(`[...document.querySelectorAll('#tabsWrap .tab')].map((t) => Number(t.dataset.id))`);
      await post(chrome, 'tab.activate', { id: ids[0] });
      await post(chrome, 'nav.go', { input: server.url('/other?el') });
      await v.content(server.url('/other?el'));
      await v.waitForLog(/Fájlválasztó bezárva/);
    });
  });
