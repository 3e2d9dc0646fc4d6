// The saved real article pages, served from loopback: browsed one after another in one
// tab, then ten of them in ten tabs. After every page the chrome must answer within two
// seconds, every page must have been requested, and the browser must be alive at the end.
// The pages live outside the repository (about 25 MB): VELKO_SOAK_PAGES names their folder
// (default ../shared/bench/reader/pages-readability next to the repository); without it
// the soak is skipped with a message.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withVelko, post, sleep, ROOT } from '../lib/velko.mjs';
import { startServer } from '../lib/server.mjs';

const PAGES = process.env.VELKO_SOAK_PAGES ?? join(ROOT, '../shared/bench/reader/pages-readability');
const names = existsSync(PAGES)
  ? readdirSync(PAGES).filter((n) => existsSync(join(PAGES, n, 'source.html'))).sort()
  : [];
const skip = names.length === 0 ? `no saved pages in ${PAGES} (set VELKO_SOAK_PAGES)` : false;
if (skip) console.log(`# soak skipped: ${skip}`);

const server = await startServer();
for (const name of names) {
  const path = `/soak/${encodeURIComponent(name)}/`;
  server.route(path, (req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(readFileSync(join(PAGES, name, 'source.html')));
  });
}
after(() => server.close());

const pageUrl = (name) => server.url(`/soak/${encodeURIComponent(name)}/`);

async function waitRequested(path, what) {
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    if (server.hits(path).length > 0) return;
    await sleep(50);
  }
  throw new Error(`${what} was never requested`);
}

async function chromeAnswers(chrome, after) {
  const t0 = Date.now();
  const r = await Promise.race([chrome.eval('1 + 1'), sleep(2000).then(() => 'no answer')]);
  assert.equal(r, 2, `the chrome did not answer within 2 s after ${after} (${Date.now() - t0} ms)`);
}

// PSS of the browser and every engine process below it, in MiB.
function memoryMiB(pid) {
  const children = new Map();
  for (const p of readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(p));
    } catch { /* gone */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  let kb = 0;
  for (const p of all) {
    try {
      const m = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kb += Number(m[1]);
    } catch { /* gone */ }
  }
  return { processes: all.length, pss: Math.round(kb / 1024) };
}

test('real pages: one tab through all of them, then ten tabs', { skip, timeout: 20 * 60 * 1000 }, async () => {
  await withVelko('soak', { settings: { homepage: 'velko://localhost/newtab/' }, log: 'info' }, async (v) => {
    const chrome = await v.chrome();
    const tab = await v.content((u) => u.includes('newtab'));
    const t0 = Date.now();
    for (const name of names) {
      const url = pageUrl(name);
      await post(chrome, 'nav.go', { input: url });
      await waitRequested(`/soak/${encodeURIComponent(name)}/`, name);
      await chromeAnswers(chrome, name);
      // Let the page load before the next one, for at most a few seconds. Looking is no
      // gesture: a page nobody used is left without its leave-page question.
      const end = Date.now() + 4000;
      while (Date.now() < end) {
        const state = await Promise.race([
          tab.eval(`[location.href, document.readyState]`, { gesture: false }).catch(() => null),
          sleep(1000).then(() => null)]);
        if (state && state[0] === url && state[1] === 'complete') break;
        await sleep(100);
      }
    }
    console.log(`# soak: ${names.length} pages in one tab in ${Math.round((Date.now() - t0) / 1000)} s`);

    const ten = names.filter((_, i) => i % Math.max(1, Math.floor(names.length / 10)) === 0).slice(0, 10);
    for (const name of ten) {
      const path = `/soak/${encodeURIComponent(name)}/`;
      const before = server.hits(path).length;
      await post(chrome, 'tab.new_with_url', { url: pageUrl(name) });
      const end = Date.now() + 20000;
      while (server.hits(path).length === before && Date.now() < end) await sleep(50);
      assert.ok(server.hits(path).length > before, `${name} was never requested in its own tab`);
      await chromeAnswers(chrome, `${name} in a new tab`);
    }
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 11`, { what: 'eleven tabs' });
    await sleep(3000);
    await chromeAnswers(chrome, 'the ten tabs settled');
    const mem = memoryMiB(v.proc.pid);
    console.log(`# soak: memory after ten tabs (11 open): PSS ${mem.pss} MiB over ${mem.processes} processes`);
    assert.equal(v.exitCode, undefined, 'the browser is alive');
    for (const name of names) {
      assert.ok(server.hits(`/soak/${encodeURIComponent(name)}/`).length > 0, `${name} requested`);
    }
  });
});
