// A download runs to completion into the downloads folder and shows in the panel.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withVelko, click, Velko } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const payload = Buffer.alloc(300 * 1024, 7);
const server = await startServer({
  '/files': page('Fájlok', '<a id="get" href="/report.bin">letöltés</a>'),
  '/report.bin': { type: 'application/octet-stream', body: payload,
    headers: { 'content-disposition': 'attachment; filename="report.bin"', 'content-length': String(payload.length) } },
});
after(() => server.close());

test('a download completes, lands in downloads_directory and appears in the panel', async () => {
  await withVelko('download', {}, async (v) => {
    const dir = join(v.dirs.home, 'Letöltések');
    await v.stop();  // set the folder, then start again on the same profile
    const w = await Velko.launch({
      home: v.dirs.home, settings: { homepage: server.url('/files'), downloads_directory: dir } });
    try {
      const files = await w.content(server.url('/files'));
      await click(files, '#get');
      const target = join(dir, 'report.bin');
      const chrome = await w.chrome();
      await chrome.waitFor(`[...document.querySelectorAll('#downloadList .dl-row')].some((r) =>
        r.textContent.includes('report.bin') && r.classList.contains('dl-completed'))`,
        { what: 'completed download row' });
      assert.ok(existsSync(target), `${target} exists`);
      assert.deepEqual(readFileSync(target), payload);
      // The panel opens by itself for a new download and lies over the page.
      await chrome.waitFor(`document.getElementById('downloadPanel').classList.contains('dl-open')`, { what: 'open panel' });
      assert.equal(await files.eval('location.href'), server.url('/files'), 'the page stays');
      await chrome.waitFor(`document.getElementById('omnibox').value === ${JSON.stringify(server.url('/files'))}`,
        { what: 'address box back on the page' });
      await new Promise((r) => setTimeout(r, 500));
      w.screenshot('download-panel');
    } finally {
      await w.stop();
    }
  });
});
