// A first run on a clean account: profile folders and settings.json appear, the start-up
// lines come in their order, and the window shows the start page.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Velko } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({ '/home': page('Kezdőlap', '<h1>Szia</h1>') });
after(() => server.close());

test('a first run creates the profile and opens the home page', async () => {
  const v = await Velko.launch();
  try {
    await v.waitForLog(/Init kész, event loop indul elapsed_ms=\d+/);
    assert.ok(existsSync(join(v.dirs.config, 'settings.json')), 'settings.json written');
    const settings = v.readSettings();
    assert.equal(settings.homepage, 'velko://localhost/newtab/');
    for (const d of [v.dirs.data, v.dirs.cache, v.dirs.config, join(v.dirs.data, 'WebView2')])
      assert.ok(existsSync(d), `${d} exists`);
    const order = ['VELKO indul…', 'WebView2 user-data mappa beállítva', 'Init kész, event loop indul'];
    const at = order.map((m) => v.log.findIndex((l) => l.includes(m)));
    assert.ok(at.every((i, k) => i >= 0 && (k === 0 || i > at[k - 1])), `log order ${at}:\n${v.logText()}`);
    if (process.getuid?.() === 0) assert.match(v.logText(), /WARN .*sandbox/i);
    // The HUD's page starts after the first pages and still shows the version in the corner.
    const hud = await v.view((url) => url.startsWith('velko://hud'), { what: 'HUD view' });
    await hud.waitFor(`(document.getElementById('versionBadge') || {}).textContent === 'v0.1.3'`,
      { what: 'version badge' });
  } finally {
    await v.stop();
    v.cleanup();
  }
});

test('the configured home page loads in the first tab', async () => {
  const v = await Velko.launch({ settings: { homepage: server.url('/home') } });
  try {
    const content = await v.view((url) => url === server.url('/home'), { what: 'home page' });
    await content.waitFor(`document.readyState === 'complete' && document.title === 'Kezdőlap'`);
    const ua = await content.eval('navigator.userAgent');
    assert.match(ua, /^Mozilla\/5\.0 \(X11; Linux x86_64\) .* Chrome\/\d+\.\d+\.\d+\.\d+ Safari\/537\.36 VELKO\/0\.1\.3$/);
    assert.equal(server.hits('/home').at(-1).headers['user-agent'], ua);
    await new Promise((r) => setTimeout(r, 500));
    v.screenshot('first-tab');
  } finally {
    await v.stop();
    v.cleanup();
  }
});

test('a store that cannot open leaves a working browser without history', async () => {
  const home = mkdtempSync(join(tmpdir(), 'velko-e2e-'));
  mkdirSync(join(home, 'data', 'velko', 'history.sqlite'), { recursive: true });  // a folder in its place
  const v = await Velko.launch({ home, settings: { homepage: server.url('/home') } });
  try {
    await v.waitForLog(/WARN .*history\.sqlite megnyitása sikertelen — history kikapcsolva error=/);
    await v.content(server.url('/home'));
    await v.waitForLog(/Init kész, event loop indul/);
  } finally {
    await v.stop();
    v.cleanup();
  }
});

test('a profile folder that cannot be made is fatal: exit code 1 after the fatal lines', async () => {
  const home = mkdtempSync(join(tmpdir(), 'velko-e2e-'));
  writeFileSync(join(home, 'data'), 'not a folder');
  const v = await Velko.launch({ home });
  try {
    const code = await Promise.race([v.exited, new Promise((r) => setTimeout(() => r('still running'), 15000))]);
    assert.equal(code, 1);
    assert.match(v.logText(), /ERROR velko: VELKO fatal hiba error=.*Könyvtár létrehozása sikertelen: /);
    assert.match(v.logText(), /^VELKO fatal hiba: Könyvtár létrehozása sikertelen: .*data\/velko/m);
  } finally {
    await v.stop();
    v.cleanup();
  }
});

test('the new-tab page shows its logo in both themes', async () => {
  for (const theme of ['dark', 'light']) {
    const v = await Velko.launch({ settings: { theme } });
    try {
      const tab = await v.view((url) => url.startsWith('velko://localhost/newtab'), { what: 'new-tab page' });
      await tab.waitFor(`(() => { const i = document.getElementById('logoImg');
        return !!i && !i.hidden && i.complete && i.naturalWidth > 0 && i.getBoundingClientRect().width >= 80; })()`,
      { what: `the logo drawn (${theme})` });
      assert.equal(await tab.eval(`getComputedStyle(document.getElementById('logoFallback')).display`), 'none');
      v.screenshot(`newtab-logo-${theme}`);
    } finally {
      await v.stop();
      v.cleanup();
    }
  }
});
