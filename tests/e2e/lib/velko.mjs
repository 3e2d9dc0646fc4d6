// Starts the real browser (build/bin/velko) on the test X server with a fresh profile,
// its DevTools port on loopback and every host name but 127.0.0.1 unresolvable, so
// nothing it does can leave the machine.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Cdp, listTargets } from './cdp.mjs';
import { xwdToPng } from './png.mjs';

export const ROOT = resolve(new URL('../../..', import.meta.url).pathname);
export const BINARY = process.env.VELKO_BINARY ?? join(ROOT, 'build/bin/velko');
export const SHOTS = join(ROOT, 'build/screenshots/e2e');

async function freePort() {
  const srv = createServer();
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const { port } = srv.address();
  await new Promise((r) => srv.close(r));
  return port;
}

// settings.json with every member at its first-run default, then `overrides`.
export function settingsWith(overrides = {}) {
  return {
    version: 1, homepage: 'velko://localhost/newtab/', search_template: 'https://search.brave.com/search?q={query}',
    theme: 'system', tab_sleep_after_secs: 300, battery_saver_auto: false, blocker_enabled: true,
    block_all_cookies: true, devtools_enabled: false, shortcut_prune_days: 90, bookmark_bar_enabled: true,
    downloads_directory: '', hardware_acceleration_enabled: true, disable_background_tab_sleep: true,
    reader_side_button_enabled: true, ...overrides,
  };
}

export class Velko {
  // options.settings: members written into settings.json before start (a first run when absent)
  // options.home: reuse a profile folder from an earlier run
  // options.args: the command-line arguments
  // options.binary: the program to start (default BINARY)
  static async launch(options = {}) {
    const display = process.env.DISPLAY;
    if (!display) throw new Error('DISPLAY is not set: run the suite through tests/e2e/run');
    const home = options.home ?? mkdtempSync(join(tmpdir(), 'velko-e2e-'));
    const dirs = {
      home,
      config: join(home, 'config', 'velko'),
      data: join(home, 'data', 'velko'),
      cache: join(home, 'cache', 'velko'),
      downloads: join(home, 'Downloads'),
    };
    // The browser fetches its filter lists in the background: a test profile follows none
    // (nothing may leave the machine) unless the test names loopback lists.
    if (!existsSync(join(dirs.config, 'filter_lists.json'))) {
      mkdirSync(dirs.config, { recursive: true });
      writeFileSync(join(dirs.config, 'filter_lists.json'), JSON.stringify({ lists: options.filterLists ?? [] }));
    }
    if (options.userFilters !== undefined) {
      mkdirSync(dirs.config, { recursive: true });
      writeFileSync(join(dirs.config, 'user_filters.txt'), options.userFilters);
    }
    if (options.settings) {
      mkdirSync(dirs.config, { recursive: true });
      writeFileSync(join(dirs.config, 'settings.json'), JSON.stringify(settingsWith(options.settings), null, 2));
    }
    const port = await freePort();
    // Names the tests serve (mapped to the loopback server) resolve; every other name but
    // 127.0.0.1 fails at once, without a DNS look-up.
    const maps = Object.entries(options.hostMap ?? {}).map(([host, p]) => `MAP ${host} 127.0.0.1:${p}, `).join('');
    const env = {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_RUNTIME_DIR: home,
      DISPLAY: display,
      NO_COLOR: '1',
      VELKO_LOG: options.log ?? 'debug',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: `--host-resolver-rules="${maps}MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"`,
      ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
      ...(options.env ?? {}),
    };
    const proc = spawn(options.binary ?? BINARY, options.args ?? [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const v = new Velko(proc, dirs, port);
    v.env = env;
    return v;
  }

  constructor(proc, dirs, port) {
    this.proc = proc;
    this.dirs = dirs;
    this.port = port;
    this.log = [];
    this.exitCode = undefined;
    this.exited = new Promise((resolve) => proc.on('exit', (code, signal) => {
      this.exitCode = code ?? signal;
      resolve(this.exitCode);
    }));
    let buf = '';
    const take = (chunk) => {
      buf += chunk.toString('utf8');
      let i;
      while ((i = buf.indexOf('\n')) >= 0) { this.log.push(buf.slice(0, i)); buf = buf.slice(i + 1); }
    };
    proc.stderr.on('data', take);
    proc.stdout.on('data', take);
    this.connections = [];
  }

  logText() { return this.log.join('\n'); }

  // Runs the program once more with this instance's profile and environment (a second
  // start, as a file manager or another program would make it) and waits for it to end.
  async runAgain(args, { timeoutMs = 30000 } = {}) {
    const started = Date.now();
    const p = spawn(BINARY, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    p.stdout.on('data', (c) => { stdout += c; });
    p.stderr.on('data', (c) => { stderr += c; });
    const timer = setTimeout(() => p.kill('SIGKILL'), timeoutMs);
    const code = await new Promise((r) => p.on('exit', (c, sig) => r(c ?? sig)));
    clearTimeout(timer);
    return { code, stdout, stderr, ms: Date.now() - started };
  }

  async waitForLog(re, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      const line = this.log.find((l) => re.test(l));
      if (line) return line;
      if (this.exitCode !== undefined) throw new Error(`velko exited (${this.exitCode}) before ${re}:\n${this.logText()}`);
      await sleep(50);
    }
    throw new Error(`no log line ${re} in ${timeoutMs} ms:\n${this.logText()}`);
  }

  async targets() {
    return listTargets(this.port);
  }

  // Waits for a view whose URL satisfies `pred` and connects to it.
  async view(pred, { timeoutMs = 20000, what = 'view' } = {}) {
    const end = Date.now() + timeoutMs;
    let seen = [];
    while (Date.now() < end) {
      if (this.exitCode !== undefined) throw new Error(`velko exited (${this.exitCode}):\n${this.logText()}`);
      try {
        seen = await this.targets();
        const t = seen.find((x) => pred(x.url, x));
        if (t) {
          const c = await Cdp.connect(t.webSocketDebuggerUrl);
          c.target = t;
          this.connections.push(c);
          return c;
        }
      } catch { /* the debugging port opens a moment after start */ }
      await sleep(100);
    }
    throw new Error(`no ${what} among ${JSON.stringify(seen.map((t) => t.url))}`);
  }

  // The chrome view, once its page has announced itself and drawn the first tab.
  async chrome() {
    const c = await this.view((url) => url.startsWith('velko://chrome') || url.startsWith('data:'),
      { what: 'chrome view' });
    await c.waitFor(`!!document.getElementById('omnibox') && document.querySelectorAll('#tabsWrap .tab').length > 0`,
      { what: 'chrome page with its first tab' });
    return c;
  }

  // A content view showing `url` (a string, or a predicate on the URL), its document loaded.
  // The document itself is asked: during a navigation the engine lists the new address
  // while the old document still answers.
  async content(url, { timeoutMs = 20000 } = {}) {
    const pred = typeof url === 'function' ? url : (u) => u === url;
    const c = await this.view((u) => pred(u), { timeoutMs, what: `content view at ${url}` });
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      // Internal pages find their window.ipc; web pages never see our scripts' world.
      last = await c.eval(`[location.href, document.readyState, typeof window.ipc]`).catch((e) => [e.message]);
      const bridged = !String(last[0]).startsWith('velko:') || last[2] === 'object';
      if (pred(last[0]) && last[1] === 'complete' && bridged) return c;
      await sleep(50);
    }
    throw new Error(`content view never showed ${url} loaded (last: ${JSON.stringify(last)})`);
  }

  // The URLs of all views the engine lists (chrome, HUD and every awake tab).
  async urls() {
    return (await this.targets()).map((t) => t.url);
  }

  screenshot(name) {
    const fb = process.env.VELKO_E2E_FRAMEBUFFER;
    if (!fb || !existsSync(fb)) return null;
    const path = join(SHOTS, `${name}.png`);
    return xwdToPng(fb, path);
  }

  readSettings() {
    return JSON.parse(readFileSync(join(this.dirs.config, 'settings.json'), 'utf8'));
  }

  // Waits until settings.json satisfies `pred` (writes land a moment after the message).
  async waitForSettings(pred, { timeoutMs = 10000, what = 'settings.json' } = {}) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try { last = this.readSettings(); if (pred(last)) return last; } catch { /* being replaced */ }
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`);
  }

  async stop() {
    for (const c of this.connections) c.close();
    if (this.exitCode === undefined) {
      this.proc.kill('SIGTERM');
      const t = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
      await this.exited;
      clearTimeout(t);
    }
  }

  cleanup() {
    rmSync(this.dirs.home, { recursive: true, force: true });
  }
}

// Posts a page message from a view, as its page script would.
export function post(cdp, type, payload) {
  const msg = payload === undefined ? { type } : { type, payload };
  return cdp.eval(`window.ipc.postMessage(${JSON.stringify(JSON.stringify(msg))})`);
}

// A real key press, as the engine gets it from the keyboard. `modifiers`: 1 Alt, 2 Ctrl,
// 4 Meta, 8 Shift.
export async function pressKey(cdp, key, code = key, keyCode = 0, text = '', modifiers = 0) {
  const base = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers };
  await cdp.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', ...base, text });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
}

// Types `text` into the element `selector` of the view and presses Enter, as a person would.
export async function typeAndEnter(cdp, selector, text) {
  await cdp.eval(`(() => { const e = document.querySelector(${JSON.stringify(selector)}); e.focus(); e.select?.(); })()`);
  await cdp.send('Input.insertText', { text });
  await pressKey(cdp, 'Enter', 'Enter', 13, '\r');
}

// Clicks the centre of the element, with real mouse events.
export async function click(cdp, selector) {
  const box = await cdp.eval(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  for (const type of ['mousePressed', 'mouseReleased'])
    await cdp.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
}


// Runs `fn` with a fresh browser and always ends it; a failure keeps a screenshot and
// adds the browser's log to the error.
export async function withVelko(name, options, fn) {
  const v = await Velko.launch(options);
  try {
    await fn(v);
    v.screenshot(name);
  } catch (e) {
    try { v.screenshot(`FAILED-${name}`); } catch { /* no screen */ }
    e.message += `\n--- velko log (last 40 lines) ---\n${v.log.slice(-40).join('\n')}`;
    throw e;
  } finally {
    await v.stop();
    v.cleanup();
  }
}

export { sleep };
