// Start-up time and memory of the browser next to a bare Qt WebEngine window of the same
// shape (bench/qt/floor.cpp), alternating runs, each on a fresh profile, on a private
// Xvfb screen, pages from a loopback server.
//   node --experimental-websocket bench/qt/bench.mjs [ROUNDS]
//   VELKO_BENCH_ONLY=startup  measures start-up only
//   VELKO_BENCH_FLOOR=chrome  the floor's top view draws a copy of the browser's chrome page instead
//     of a blank page (what the pages themselves cost, rather than the bare engine)
//   VELKO_BENCH_DETAIL=1  with each memory sample, every process of the run: its kind and its PSS split into
//     heap (malloc and anonymous mappings), libraries and the rest, to see where a difference lies
//   VELKO_BENCH_FILTER_LISTS=DIR  the browser runs with EasyList and EasyPrivacy (DIR/easylist.txt,
//     DIR/easyprivacy.txt) cached as if fetched, and their compiled engine in the cache, as on
//     every start after the first fetch
// Start-up: from process start to the chrome page loaded and the first tab's page loaded.
// Memory: PSS summed over the program and all its engine processes, after settling.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startXvfb } from '../../tests/e2e/lib/xvfb.mjs';
import { startServer, page } from '../../tests/e2e/lib/server.mjs';
import { Cdp, listTargets } from '../../tests/e2e/lib/cdp.mjs';
import { settingsWith } from '../../tests/e2e/lib/velko.mjs';

const root = resolve(new URL('../..', import.meta.url).pathname);
const velkoBin = process.env.VELKO_BINARY ?? join(root, 'build/bin/velko');
const floorBin = process.env.VELKO_FLOOR_BINARY ?? join(root, 'build/bin/velko-floor');
const rounds = Number(process.argv[2] ?? 5);

const body = '<h1>Benchmark</h1>' + '<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit. </p>'.repeat(40);
const server = await startServer({ '/page': page('Bench', body) });
const url = server.url('/page');
const x = await startXvfb();

// The cache folder a profile starts with: empty, or the filter lists with their engine.
let filterCache = null;

let port = 9400;
function launch(kind, { settings, tabs = 1, chromeHtml } = {}) {
  const home = mkdtempSync(join(tmpdir(), `velko-bench-${kind}-`));
  const debugPort = ++port;
  const env = {
    PATH: process.env.PATH, HOME: home, DISPLAY: x.display, XDG_RUNTIME_DIR: home,
    XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`, VELKO_LOG: 'warn', NO_COLOR: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"',
    ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
  };
  let args = [];
  if (kind === 'velko') {
    if (filterCache) cpSync(filterCache, join(home, 'cache', 'velko', 'filters'), { recursive: true });
    mkdirSync(join(home, 'config', 'velko'), { recursive: true });
    writeFileSync(join(home, 'config', 'velko', 'settings.json'), JSON.stringify(settingsWith({ homepage: url, ...settings })));
  } else {
    args = [url, String(tabs)];
    if (chromeHtml) env.VELKO_FLOOR_CHROME_HTML = chromeHtml;
  }
  const t0 = performance.now();
  const proc = spawn(kind === 'velko' ? velkoBin : floorBin, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  proc.stderr.on('data', (d) => { err = (err + d).slice(-4000); });
  const exited = new Promise((r) => proc.on('exit', r));
  return { proc, t0, debugPort, home, exited, err: () => err,
    async stop() { proc.kill('SIGKILL'); await exited; rmSync(home, { recursive: true, force: true }); } };
}

async function loaded(debugPort, pred) {
  for (;;) {
    let targets = [];
    try { targets = await listTargets(debugPort); } catch { /* not up yet */ }
    const t = targets.find((t) => pred(t.url));
    if (t) {
      const c = await Cdp.connect(t.webSocketDebuggerUrl);
      try {
        for (;;) {
          const done = await c.eval(`document.readyState === 'complete' && location.href !== 'about:blank'`).catch(() => false);
          if (done) return c;
          await sleep(10);
        }
      } catch (e) { c.close(); throw e; }
    }
    await sleep(10);
  }
}

const isChrome = (u) => u.startsWith('velko://chrome') || u.startsWith('https://chrome.invalid');
// Where a view's page spent its start, from its own timeline, in ms after the process was
// spawned: navigation start, response, first paint, load end.
const timeline = `JSON.stringify((() => {
  const n = performance.getEntriesByType('navigation')[0] || {};
  const p = performance.getEntriesByType('paint').find((e) => e.name === 'first-paint');
  return { origin: performance.timeOrigin, nav: 0, response: n.responseStart, paint: p ? p.startTime : null, load: n.loadEventEnd };
})())`;
async function phases(c, spawnedAt) {
  const t = JSON.parse(await c.eval(timeline));
  const out = {};
  for (const k of ['nav', 'response', 'paint', 'load']) out[k] = t[k] == null ? null : t.origin + t[k] - spawnedAt;
  return out;
}
async function startupMs(run) {
  const [chrome, content] = await Promise.all([loaded(run.debugPort, isChrome), loaded(run.debugPort, (u) => u === url)]);
  const ms = performance.now() - run.t0;
  const spawnedAt = performance.timeOrigin + run.t0;
  run.phases = { chrome: await phases(chrome, spawnedAt), content: await phases(content, spawnedAt) };
  chrome.close(); content.close();
  return ms;
}

function descendants(pid) {
  const children = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}
function pssMiB(pid) {
  let kb = 0;
  for (const p of descendants(pid)) {
    try { kb += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]); } catch { /* gone */ }
  }
  return kb / 1024;
}

// One line per process of the run, largest first: kind (browser, renderer, zygote, gpu, utility), PSS, and
// PSS by what is mapped: heap and anonymous memory, shared libraries, shared memory, the rest.
function pssDetail(pid, label) {
  const rows = [];
  for (const p of descendants(pid)) {
    let cmd, smaps;
    try { cmd = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0'); smaps = readFileSync(`/proc/${p}/smaps`, 'utf8'); } catch { continue; }
    let kind = (cmd.find((a) => a.startsWith('--type=')) ?? '--type=browser').slice(7);
    const by = { heap: 0, lib: 0, shm: 0, other: 0 };
    let cur = 'heap';
    for (const line of smaps.split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        const name = head[1];
        cur = !name || name === '[heap]' || name.startsWith('[anon') ? 'heap' : /\.so(\.|$)/.test(name) ? 'lib'
          : name.startsWith('/dev/shm') || name.startsWith('/memfd:') || name.includes('(deleted)') ? 'shm' : 'other';
        continue;
      }
      const m = /^Pss:\s+(\d+)/.exec(line);
      if (m) by[cur] += Number(m[1]) / 1024;
    }
    const total = by.heap + by.lib + by.shm + by.other;
    // Renderers are forked from the zygote and keep its command line; the zygote itself maps almost nothing.
    if (kind === 'zygote' && by.heap > 1) kind = 'renderer';
    rows.push({ p, kind, total, by });
  }
  rows.sort((a, b) => b.total - a.total);
  console.log(`  ${label}:`);
  for (const r of rows) {
    console.log(`    ${String(r.p).padStart(7)} ${r.kind.padEnd(9)} ${r.total.toFixed(1).padStart(6)} MiB  heap ${r.by.heap.toFixed(1)}, ` +
      `libraries ${r.by.lib.toFixed(1)}, shared memory ${r.by.shm.toFixed(1)}, other ${r.by.other.toFixed(1)}`);
  }
}

const median = (a) => { const s = [...a].sort((p, q) => p - q); return s[Math.floor(s.length / 2)]; };

// FNV-1a, 64 bits: how the browser names a list's cache files and tells list texts apart.
function fnv1a(bytes) {
  let h = 14695981039346656037n;
  for (const b of bytes) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 1099511628211n);
  return h.toString(16).padStart(16, '0');
}

if (process.env.VELKO_BENCH_FILTER_LISTS) {
  const dir = process.env.VELKO_BENCH_FILTER_LISTS;
  const filters = join(mkdtempSync(join(tmpdir(), 'velko-bench-filters-')), 'filters');
  mkdirSync(filters, { recursive: true });
  const now = Math.floor(Date.now() / 1000);
  for (const [name, listUrl] of [['easylist.txt', 'https://easylist.to/easylist/easylist.txt'],
    ['easyprivacy.txt', 'https://easylist.to/easylist/easyprivacy.txt']]) {
    const text = readFileSync(join(dir, name));
    const stem = fnv1a(Buffer.from(listUrl));
    writeFileSync(join(filters, `${stem}.txt`), text);
    // Fetched just now: nothing is due, so no run tries the network.
    writeFileSync(join(filters, `${stem}.json`), JSON.stringify({ etag: '', last_modified: '', fetched_at: now,
      checked_at: now, expires_secs: 345600, rules: 0, text_hash: fnv1a(text), error: '' }));
  }
  // One run compiles the engine on its worker; every measured run then loads it.
  filterCache = filters;
  const r = launch('velko');
  const built = join(r.home, 'cache', 'velko', 'filters', 'engine.bin');
  for (let i = 0; i < 1200 && !existsSync(built); i++) await sleep(100);
  await sleep(1000);
  if (!existsSync(built)) throw new Error('the filter engine was not built: ' + r.err());
  cpSync(built, join(filters, 'engine.bin'));
  await r.stop();
  console.log(`filter lists: ${dir} (engine ${(readFileSync(join(filters, 'engine.bin')).length / 1e6).toFixed(1)} MB)`);
}

// The floor is the bare engine: its top view draws a blank page. On request it draws the
// chrome page as the browser does, to set the pages' own cost apart.
let chromeHtml;
if (process.env.VELKO_BENCH_FLOOR === 'chrome') {
  const r = launch('velko');
  const c = await loaded(r.debugPort, isChrome);
  const html = await c.eval('"<!doctype html>" + document.documentElement.outerHTML');
  c.close(); await r.stop();
  chromeHtml = join(mkdtempSync(join(tmpdir(), 'velko-bench-')), 'chrome.html');
  writeFileSync(chromeHtml, html);
}

const results = { startup: { velko: [], floor: [] }, phases: { velko: [], floor: [] }, memory: {} };
for (let i = 0; i < rounds; i++) {
  for (const kind of i % 2 ? ['floor', 'velko'] : ['velko', 'floor']) {
    const r = launch(kind, { chromeHtml });
    results.startup[kind].push(await startupMs(r));
    results.phases[kind].push(r.phases);
    await r.stop();
  }
}
// The median of each mark over the runs, per view.
function phaseLine(kind) {
  const views = results.phases[kind];
  const mark = (view, k) => { const xs = views.map((v) => v[view][k]).filter((x) => x != null); return xs.length ? median(xs).toFixed(0) : '-'; };
  return `  ${kind} (ms after spawn, medians): chrome page navigation ${mark('chrome', 'nav')}, response ${mark('chrome', 'response')}, ` +
    `first paint ${mark('chrome', 'paint')}, loaded ${mark('chrome', 'load')}; first tab navigation ${mark('content', 'nav')}, ` +
    `response ${mark('content', 'response')}, first paint ${mark('content', 'paint')}, loaded ${mark('content', 'load')}`;
}

if (process.env.VELKO_BENCH_ONLY === 'startup') {
  const sv = median(results.startup.velko), sf = median(results.startup.floor);
  console.log(`start-up, median of ${rounds}: velko ${sv.toFixed(0)} ms, floor ${sf.toFixed(0)} ms, ratio ${(sv / sf).toFixed(2)}`);
  console.log(`  velko runs: ${results.startup.velko.map((v) => v.toFixed(0)).join(', ')}; ` +
    `floor runs: ${results.startup.floor.map((v) => v.toFixed(0)).join(', ')}`);
  console.log(phaseLine('velko'));
  console.log(phaseLine('floor'));
  await x.stop();
  await server.close();
  process.exit(0);
}

async function openTabs(run, n) {
  const chrome = await loaded(run.debugPort, isChrome);
  for (let i = 1; i < n; i++) {
    await chrome.eval(`window.ipc.postMessage(${JSON.stringify(JSON.stringify({ type: 'tab.new_with_url', payload: { url } }))})`);
    await sleep(700);
  }
  return chrome;
}
async function memory(kind, opts, settleMs, prepare, label = kind) {
  const samples = [];
  for (let i = 0; i < Math.max(1, Math.floor(rounds / 2)); i++) {
    const r = launch(kind, opts);
    await startupMs(r);
    const c = prepare ? await prepare(r) : null;
    await sleep(settleMs);
    samples.push(pssMiB(r.proc.pid));
    if (process.env.VELKO_BENCH_DETAIL) pssDetail(r.proc.pid, `${label}, run ${i + 1}: ${samples.at(-1).toFixed(0)} MiB`);
    c?.close();
    await r.stop();
  }
  return median(samples);
}
results.memory.floor_1 = await memory('floor', { chromeHtml, tabs: 1 }, 5000, null, 'floor, one view');
results.memory.velko_1 = await memory('velko', {}, 5000, null, 'velko, one tab');
results.memory.floor_10 = await memory('floor', { chromeHtml, tabs: 10 }, 8000, async () => { await sleep(6300); return null; },
  'floor, ten views');
results.memory.velko_10_awake = await memory('velko', { settings: { disable_background_tab_sleep: true } }, 8000,
  (r) => openTabs(r, 10), 'velko, ten awake tabs');
// Sleep after one second of idleness; the 30-second tick does the rest.
results.memory.velko_10_sleep = await memory('velko',
  { settings: { disable_background_tab_sleep: false, tab_sleep_after_secs: 1 } }, 40000, (r) => openTabs(r, 10),
  'velko, ten tabs with sleep');

await x.stop();
await server.close();

const s = results.startup;
const sv = median(s.velko), sf = median(s.floor);
const m = results.memory;
const lines = [
  `start-up to chrome + first tab loaded, median of ${rounds}: velko ${sv.toFixed(0)} ms, floor ${sf.toFixed(0)} ms, ` +
    `ratio ${(sv / sf).toFixed(2)} (target ≤ 1.10)`,
  `  velko runs: ${s.velko.map((v) => v.toFixed(0)).join(', ')}; floor runs: ${s.floor.map((v) => v.toFixed(0)).join(', ')}`,
  phaseLine('velko'),
  phaseLine('floor'),
  `PSS one tab: velko ${m.velko_1.toFixed(0)} MiB, floor ${m.floor_1.toFixed(0)} MiB, ratio ${(m.velko_1 / m.floor_1).toFixed(2)} (target ≤ 1.10)`,
  `PSS ten awake tabs: velko ${m.velko_10_awake.toFixed(0)} MiB, floor ${m.floor_10.toFixed(0)} MiB, ratio ${(m.velko_10_awake / m.floor_10).toFixed(2)} (target ≤ 1.15)`,
  `PSS ten tabs, sleep on: velko ${m.velko_10_sleep.toFixed(0)} MiB, ${(m.velko_10_sleep / m.velko_1).toFixed(2)}× one tab (target ≤ 1.05)`,
];
mkdirSync(join(root, 'build/bench'), { recursive: true });
writeFileSync(join(root, 'build/bench/qt.json'), JSON.stringify(results, null, 2));
console.log(lines.join('\n'));
process.exit(0);
