// Start-up with a kept session of 1 tab next to one of 200 tabs (every tab but the active
// one restored asleep), alternating runs, each on a fresh profile, on a private Xvfb
// screen, pages from a loopback server. Prints the medians and their ratio; asserts nothing.
//   node --experimental-websocket bench/session/start.mjs [ROUNDS] [TABS]
// Measured: process start → the chrome page loaded with the whole strip drawn and the
// active tab's page loaded.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startXvfb } from '../../tests/e2e/lib/xvfb.mjs';
import { startServer, page } from '../../tests/e2e/lib/server.mjs';
import { Cdp, listTargets } from '../../tests/e2e/lib/cdp.mjs';
import { settingsWith } from '../../tests/e2e/lib/velko.mjs';

const root = resolve(new URL('../..', import.meta.url).pathname);
const velkoBin = process.env.VELKO_BINARY ?? join(root, 'build/bin/velko');
const rounds = Number(process.argv[2] ?? 5);
const many = Number(process.argv[3] ?? 200);

const server = await startServer({ '/page': page('Bench', '<h1>Benchmark</h1>') });
const x = await startXvfb();

let port = 9600;
function launch(tabs) {
  const home = mkdtempSync(join(tmpdir(), 'velko-bench-session-'));
  const debugPort = ++port;
  mkdirSync(join(home, 'config', 'velko'), { recursive: true });
  mkdirSync(join(home, 'data', 'velko'), { recursive: true });
  writeFileSync(join(home, 'config', 'velko', 'settings.json'),
    JSON.stringify(settingsWith({ homepage: server.url('/page'), on_startup: 'last_session' })));
  const list = [];
  for (let i = 0; i < tabs; i++) list.push({ url: server.url(`/page?tab=${i}`), title: `Lap ${i}` });
  const active = tabs - 1;
  writeFileSync(join(home, 'data', 'velko', 'session.json'),
    JSON.stringify({ version: 1, clean: true, active, tabs: list }));
  const env = {
    PATH: process.env.PATH, HOME: home, DISPLAY: x.display, XDG_RUNTIME_DIR: home,
    XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`, VELKO_LOG: 'warn', NO_COLOR: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"',
    ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
  };
  const t0 = performance.now();
  const proc = spawn(velkoBin, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  const exited = new Promise((r) => proc.on('exit', r));
  return { t0, debugPort, activeUrl: list[active].url, tabs,
    async stop() { proc.kill('SIGKILL'); await exited; rmSync(home, { recursive: true, force: true }); } };
}

async function ready(debugPort, pred, check) {
  for (;;) {
    let targets = [];
    try { targets = await listTargets(debugPort); } catch { /* not up yet */ }
    const t = targets.find((t) => pred(t.url));
    if (t) {
      const c = await Cdp.connect(t.webSocketDebuggerUrl);
      try {
        for (;;) {
          if (await c.eval(check).catch(() => false)) return c;
          await sleep(10);
        }
      } catch (e) { c.close(); throw e; }
    }
    await sleep(10);
  }
}

async function startupMs(run) {
  const [chrome, content] = await Promise.all([
    ready(run.debugPort, (u) => u.startsWith('velko://chrome'),
      `document.readyState === 'complete' && document.querySelectorAll('#tabsWrap .tab').length === ${run.tabs}`),
    ready(run.debugPort, (u) => u === run.activeUrl, `document.readyState === 'complete'`),
  ]);
  const ms = performance.now() - run.t0;
  chrome.close(); content.close();
  return ms;
}

const median = (a) => { const s = [...a].sort((p, q) => p - q); return s[Math.floor(s.length / 2)]; };
const results = { one: [], many: [] };
for (let i = 0; i < rounds; i++) {
  for (const kind of i % 2 ? ['many', 'one'] : ['one', 'many']) {
    const r = launch(kind === 'one' ? 1 : many);
    results[kind].push(await startupMs(r));
    await r.stop();
  }
}
const m1 = median(results.one), mn = median(results.many);
console.log(`session start-up, median of ${rounds}: 1 tab ${m1.toFixed(0)} ms, ${many} tabs ${mn.toFixed(0)} ms, ratio ${(mn / m1).toFixed(2)}`);
console.log(`  1 tab: ${results.one.map((v) => v.toFixed(0)).join(', ')}; ${many} tabs: ${results.many.map((v) => v.toFixed(0)).join(', ')}`);
await x.stop();
await server.close();
