// A download runs to completion into the downloads folder and shows in the panel.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withVelko, click, post, Velko } from '../lib/velko.mjs';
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

test('a new downloads folder set on the settings page takes the next download, without a restart', async () => {
  const first = join('Letöltések', 'első');
  await withVelko('download-folder', {}, async (v) => {
    const dirA = join(v.dirs.home, first);
    const dirB = join(v.dirs.home, 'Másik mappa');
    await v.stop();
    const w = await Velko.launch({
      home: v.dirs.home, settings: { homepage: server.url('/files'), downloads_directory: dirA } });
    try {
      const completedRows = (n) => `[...document.querySelectorAll('#downloadList .dl-row')]
        .filter((r) => r.classList.contains('dl-completed')).length >= ${n}`;
      const files = await w.content(server.url('/files'));
      await click(files, '#get');
      const chrome = await w.chrome();
      await chrome.waitFor(completedRows(1), { what: 'first completed download' });
      assert.ok(existsSync(join(dirA, 'report.bin')), 'the first download is in the folder set at start-up');

      // The same tab (the same view) goes to the settings page, changes the folder, and
      // comes back: no view is made in between.
      await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
      const settings = await w.content((u) => u.startsWith('velko://localhost/settings'));
      await post(settings, 'settings.write', { key: 'downloads_directory', value: dirB });
      await w.waitForSettings((st) => st.downloads_directory === dirB, { what: 'downloads_directory written' });
      await post(chrome, 'nav.go', { input: server.url('/files') });
      const again = await w.content(server.url('/files'));
      await click(again, '#get');
      await chrome.waitFor(completedRows(2), { what: 'second completed download' });
      assert.ok(existsSync(join(dirB, 'report.bin')), `the second download is in ${dirB}`);
      assert.deepEqual(readFileSync(join(dirB, 'report.bin')), payload);
      assert.equal((await w.targets()).filter((t) => t.url.startsWith('http://127.0.0.1')).length, 1,
        'still one content view');
    } finally {
      await w.stop();
    }
  });
});
