// Opening links from other programs: `velko URL…` opens each address in a tab, a second
// start hands its addresses to the running instance of the profile and exits at once, an
// argument that is not an address is refused, and the instance's socket holds what
// arrives on it to the same rules.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { Velko, withVelko, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/a': page('Első', '<h1>A</h1>'),
  '/b': page('Második', '<h1>B</h1>'),
  '/c': page('Harmadik', '<h1>C</h1>'),
  '/d': page('Negyedik', '<h1>D</h1>'),
});
after(() => server.close());

async function tabTitles(chrome) {
  return chrome.eval(`[...document.querySelectorAll('#tabsWrap .tab')].map((t) => t.textContent.trim())`);
}

async function waitForTabCount(chrome, n) {
  await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === ${n}`, { what: `${n} tabs` });
}

// Sends raw bytes to the instance's socket and returns what comes back before it closes.
function talk(socketPath, bytes, { endAfterWrite = false } = {}) {
  return new Promise((resolve) => {
    const s = connect(socketPath);
    let got = '';
    s.on('data', (c) => { got += c; });
    s.on('error', () => resolve(got));
    s.on('close', () => resolve(got));
    s.on('connect', () => { s.write(bytes); if (endAfterWrite) s.end(); });
  });
}

function socketOf(v) {
  const folder = join(v.dirs.home, 'velko');
  const socks = readdirSync(folder).filter((f) => f.endsWith('.sock'));
  assert.equal(socks.length, 1, `one socket in ${folder}: ${socks}`);
  return join(folder, socks[0]);
}

test('velko URL… opens each address in its own tab, the last one in front', async () => {
  await withVelko('cli-urls', { args: [server.url('/a'), server.url('/b')] }, async (v) => {
    const chrome = await v.chrome();
    await v.content(server.url('/a'));
    await v.content(server.url('/b'));
    await waitForTabCount(chrome, 2);
    const urls = await v.urls();
    assert.ok(!urls.some((u) => u.includes('newtab')), `the addresses replace the start page: ${urls}`);
    await chrome.waitFor(`document.querySelector('#tabsWrap .tab.active')?.textContent.includes('Második')`,
      { what: 'the last address active' });
  });
});

test('a second start hands its addresses to the running instance and exits at once', async () => {
  await withVelko('cli-handover', {}, async (v) => {
    const chrome = await v.chrome();
    await v.waitForLog(/Init kész, event loop indul/);
    await waitForTabCount(chrome, 1);

    const second = await v.runAgain([server.url('/c'), server.url('/d')]);
    assert.equal(second.code, 0, `second start: ${JSON.stringify(second)}`);
    assert.match(second.stderr, /A VELKO már fut ezzel a profillal — a címeket átvette urls=2/);
    assert.doesNotMatch(second.stderr, /VELKO indul/, 'the second start never starts a browser');
    await v.content(server.url('/c'));
    await v.content(server.url('/d'));
    await waitForTabCount(chrome, 3);
    const titles = await tabTitles(chrome);
    assert.ok(titles[1].includes('Harmadik') && titles[2].includes('Negyedik'), `in the order given: ${titles}`);
    await v.waitForLog(/Megnyitási kérés egy új indítástól urls=2/);
    v.screenshot('cli-handover');

    // A bare second start only brings the window forward.
    const bare = await v.runAgain([]);
    assert.equal(bare.code, 0, JSON.stringify(bare));
    await sleep(500);
    assert.equal((await tabTitles(chrome)).length, 3);
    assert.equal(v.log.filter((l) => l.includes('VELKO indul')).length, 1, 'one browser only');
  });
});

test('--version, --help and a refused argument', async () => {
  await withVelko('cli-refuse', {}, async (v) => {
    const chrome = await v.chrome();
    await v.waitForLog(/Init kész, event loop indul/);
    const version = await v.runAgain(['--version']);
    assert.deepEqual([version.code, version.stdout, version.stderr], [0, 'velko 0.1.3\n', '']);
    const help = await v.runAgain(['--help']);
    assert.equal(help.code, 0);
    assert.equal(help.stdout.split('\n').length, 2, `one line: ${JSON.stringify(help.stdout)}`);
    assert.match(help.stdout, /^Használat: velko /);
    for (const args of [['hello world'], [server.url('/a'), 'időjárás'], ['--private'], ['javascript:alert(1)']]) {
      const r = await v.runAgain(args);
      assert.equal(r.code, 2, `${JSON.stringify(args)}: ${JSON.stringify(r)}`);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /^velko: .*(nem webcím|ismeretlen kapcsoló)/);
      assert.equal(r.stderr.split('\n').length, 2, 'one line');
    }
    await sleep(300);
    assert.equal((await tabTitles(chrome)).length, 1, 'nothing of a refused command line was opened');
  });
});

test('the socket refuses what breaks the rules, and a crashed instance leaves no obstacle', async () => {
  const v = await Velko.launch();
  let next;
  try {
    const chrome = await v.chrome();
    await v.waitForLog(/Init kész, event loop indul/);
    const sock = socketOf(v);
    assert.equal(await talk(sock, `velko-open 1\njavascript:alert(1)\n\n`), 'refused\n');
    assert.equal(await talk(sock, `velko-open 1\nexample.com\n\n`), 'refused\n', 'senders resolve first');
    assert.equal(await talk(sock, `velko-open 9\n${server.url('/a')}\n\n`), 'refused\n');
    // More than the size limit without an end: refused without waiting for the rest.
    assert.equal(await talk(sock, 'velko-open 1\n' + 'x'.repeat(70 * 1024)), 'refused\n');
    // A writer that stops half-way is dropped after a few seconds.
    const t0 = Date.now();
    assert.equal(await talk(sock, `velko-open 1\n${server.url('/a')}\n`), '');
    assert.ok(Date.now() - t0 < 15000);
    assert.equal(await talk(sock, `velko-open 1\n${server.url('/a')}\n\n`), 'ok\n');
    await v.content(server.url('/a'));
    await waitForTabCount(chrome, 2);
    assert.match(v.logText(), /WARN .*Megnyitási kérés elutasítva/);

    // The instance dies without cleaning up: its socket file stays, its lock goes.
    v.proc.kill('SIGKILL');
    await v.exited;
    next = await Velko.launch({ home: v.dirs.home, args: [server.url('/b')] });
    await next.content(server.url('/b'));
    await next.waitForLog(/Init kész, event loop indul/);
    const handed = await next.runAgain([server.url('/c')]);
    assert.equal(handed.code, 0, JSON.stringify(handed));
    await next.content(server.url('/c'));
  } finally {
    await v.stop();
    if (next) await next.stop();
    v.cleanup();
  }
});
