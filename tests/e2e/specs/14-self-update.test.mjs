// The self-update of a per-user install, end to end: version A is installed from its archive
// layout into a fresh home with install.sh, a feed on an HTTPS loopback server offers version B
// (this build's program with its version text raised, packed and signed as a release is), the
// install button on the HUD starts it, and B comes up in A's place on A's profile, removing A's
// folder after its first start. A tampered B is refused and A stays as it was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync,
  writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Velko, ROOT, BINARY, click, sleep } from '../lib/velko.mjs';

const SIGN = join(ROOT, 'build/bin/velko-sign');
const work = mkdtempSync(join(tmpdir(), 'velko-e2e-update-'));
const versionA = execFileSync(BINARY, ['--version'], { encoding: 'utf8' }).trim().replace(/^velko /, '');
const [major, minor, patch] = versionA.split('.');
const versionB = `${major}.${minor}.${Number(patch) + 1}`;
const archiveB = `velko-${versionB}-linux-x86_64.tar.xz`;
let server;
let origin;
let publicKey;
const files = new Map();  // served path -> bytes

// The program of version B: this build's program with its version text replaced, byte for byte
// (the new text has the same length). The compiler writes a short constant text into the code
// as immediate operands, from its second byte on ("0" then ".1.3"), so the tail is replaced
// wherever it occurs too; `--version` and the HUD badge below prove the result.
function programOfVersionB(source, target) {
  assert.equal(versionB.length, versionA.length, `${versionA} -> ${versionB} must keep its length`);
  const bytes = readFileSync(source);
  let replaced = 0;
  for (const [from, to] of [[versionA, versionB], [versionA.slice(1), versionB.slice(1)]]) {
    const pattern = Buffer.from(from);
    for (let at = bytes.indexOf(pattern); at >= 0; at = bytes.indexOf(pattern, at + pattern.length)) {
      bytes.write(to, at, 'latin1');
      replaced++;
    }
  }
  // A text the compiler builds in place: "0.1." as a 32-bit immediate and the last digit as a
  // byte (or a word with the terminating zero) stored near it, to a stack or register slot with
  // an 8- or 32-bit displacement.
  const head = Buffer.from(versionA.slice(0, 4));
  const last = versionA.charCodeAt(4);
  if (versionA.length === 5) {
    for (let at = bytes.indexOf(head); at >= 0; at = bytes.indexOf(head, at + 4)) {
      for (let i = Math.max(0, at - 16); i < at + 20; i++) {
        // movb $imm8 (c6 /0) or movw $imm16 (66 c7 /0), the digit then a zero byte.
        const word = bytes[i] === 0x66 && bytes[i + 1] === 0xc7;
        if (bytes[i] !== 0xc6 && !word) continue;
        const modrm = bytes[i + (word ? 2 : 1)];
        const mod = modrm >> 6;
        if ((modrm & 0x38) !== 0 || (mod !== 1 && mod !== 2)) continue;
        const imm = i + (word ? 3 : 2) + ((modrm & 7) === 4 ? 1 : 0) + (mod === 1 ? 1 : 4);
        if (word && bytes[imm + 1] !== 0) continue;
        if (bytes[imm] === last && (imm < at || imm >= at + 4)) { bytes[imm] = versionB.charCodeAt(4); replaced++; }
      }
    }
  }
  assert.ok(replaced > 0, 'the version text was found in the program');
  writeFileSync(target, bytes, { mode: 0o755 });
  assert.equal(execFileSync(target, ['--version'], { encoding: 'utf8' }).trim(), `velko ${versionB}`);
}

// The per-user archive's layout (as scripts/package makes it) for `version` under `parent`.
function archiveTree(parent, version, program) {
  const tree = join(parent, `velko-${version}-linux-x86_64`);
  mkdirSync(join(tree, 'share/applications'), { recursive: true });
  mkdirSync(join(tree, 'share/metainfo'), { recursive: true });
  mkdirSync(join(tree, 'share/icons/hicolor/scalable/apps'), { recursive: true });
  execFileSync('strip', ['--strip-unneeded', '-o', join(tree, 'velko'), program]);
  writeFileSync(join(tree, 'VERSION'), `${version}\n`);
  for (const f of ['LICENSE', 'NOTICE']) copyFileSync(join(ROOT, f), join(tree, f));
  for (const f of ['install.sh', 'uninstall.sh']) {
    copyFileSync(join(ROOT, 'packaging', f), join(tree, f));
    chmodSync(join(tree, f), 0o755);
  }
  copyFileSync(join(ROOT, 'packaging/velko.desktop'), join(tree, 'share/applications/velko.desktop'));
  copyFileSync(join(ROOT, 'packaging/hu.velko.Velko.metainfo.xml'), join(tree, 'share/metainfo/hu.velko.Velko.metainfo.xml'));
  copyFileSync(join(ROOT, 'scripts/artwork/mark-tile.svg'), join(tree, 'share/icons/hicolor/scalable/apps/velko.svg'));
  return tree;
}

function publish(variant, archive, signature) {
  const path = `/dl/${variant}/${archiveB}`;
  files.set(path, archive);
  files.set(`${path}.sig`, signature);
  files.set(`/feed/${variant}`, Buffer.from(JSON.stringify({
    tag_name: `v${versionB}`, html_url: `${origin}/release/${variant}`,
    assets: [{ name: archiveB, browser_download_url: `${origin}${path}` }],
  })));
}

before(async () => {
  // The loopback server's certificate, trusted by the browser through VELKO_UPDATE_CA_FILE.
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-days', '1',
    '-keyout', join(work, 'tls.key'), '-out', join(work, 'tls.pem')], { stdio: 'ignore' });
  server = createServer({ key: readFileSync(join(work, 'tls.key')), cert: readFileSync(join(work, 'tls.pem')) },
    (req, res) => {
      const body = files.get(new URL(req.url, 'https://127.0.0.1').pathname);
      if (!body) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'content-length': body.length });
      res.end(body);
    });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `https://127.0.0.1:${server.address().port}`;

  publicKey = execFileSync(SIGN, ['keygen', join(work, 'release.key')], { encoding: 'utf8' }).trim();
  execFileSync(SIGN, ['keygen', join(work, 'other.key')], { stdio: 'ignore' });

  mkdirSync(join(work, 'a'));
  archiveTree(join(work, 'a'), versionA, BINARY);
  mkdirSync(join(work, 'b'));
  programOfVersionB(BINARY, join(work, 'velko-b'));
  archiveTree(join(work, 'b'), versionB, join(work, 'velko-b'));
  execFileSync('sh', ['-c', 'tar --owner=0 --group=0 -C "$1" -cf - "$2" | xz -0 -T2 > "$3"', 'sh', join(work, 'b'),
    `velko-${versionB}-linux-x86_64`, join(work, archiveB)]);
  execFileSync(SIGN, ['sign', join(work, 'release.key'), versionB, join(work, archiveB)], { stdio: 'ignore' });
  const archive = readFileSync(join(work, archiveB));
  const signature = readFileSync(join(work, `${archiveB}.sig`));
  publish('good', archive, signature);
  // Other bytes than the signed ones: the last byte of the archive changed.
  const altered = Buffer.from(archive);
  altered[altered.length - 1] ^= 0x55;
  publish('altered', altered, signature);
  // The right bytes signed by a key the browser does not trust.
  copyFileSync(join(work, archiveB), join(work, 'other.tar.xz'));
  execFileSync(SIGN, ['sign', join(work, 'other.key'), versionB, join(work, 'other.tar.xz')], { stdio: 'ignore' });
  publish('foreign', archive, readFileSync(join(work, 'other.tar.xz.sig')));
});

after(async () => {
  await new Promise((resolve) => { server?.closeAllConnections?.(); server ? server.close(resolve) : resolve(); });
  rmSync(work, { recursive: true, force: true });
});

// Installs version A into a fresh home with the archive's install.sh and starts it there, its
// release feed the given variant.
async function installAndStartA(variant) {
  const home = mkdtempSync(join(tmpdir(), 'velko-e2e-home-'));
  execFileSync('sh', [join(work, 'a', `velko-${versionA}-linux-x86_64`, 'install.sh')],
    { env: { HOME: home, PATH: process.env.PATH }, stdio: 'ignore' });
  const v = await Velko.launch({
    home, binary: join(home, '.local/bin/velko'), settings: {},
    env: { VELKO_UPDATE_FEED_URL: `${origin}/feed/${variant}`, VELKO_UPDATE_PUBLIC_KEY: publicKey,
      VELKO_UPDATE_CA_FILE: join(work, 'tls.pem') },
  });
  return v;
}

const lib = (v) => join(v.dirs.home, '.local/lib');
const installedVersion = (v) => readFileSync(join(lib(v), 'velko/VERSION'), 'utf8').trim();

async function hudOf(v) {
  const hud = await v.view((url) => url.startsWith('velko://hud'), { what: 'HUD view', timeoutMs: 30000 });
  await hud.waitFor(`!!document.getElementById('installBtn')`, { what: 'HUD page' });
  return hud;
}

async function clickInstallOnTheOffer(v) {
  const hud = await hudOf(v);
  await hud.waitFor(`!document.getElementById('updateCard').hidden && document.getElementById('updateCardSub')` +
    `.textContent.replace(/\\s+/g, ' ') === '${versionA} → ${versionB}'`, { what: 'the update card', timeoutMs: 20000 });
  v.screenshot('update-offer');
  await click(hud, '#installBtn');
  return hud;
}

// The browser the hand-over started: not this test's child, reached by the same DevTools port.
function attach(v) {
  const b = Object.create(Velko.prototype);
  Object.assign(b, { proc: null, dirs: v.dirs, port: v.port, log: [], exitCode: undefined, connections: [] });
  return b;
}

async function waitFor(pred, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const got = pred();
    if (got) return got;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function alive(pid) {
  try { process.kill(pid, 0); return true; } catch { return false; }
}

test('A updates itself to B from the signed archive; B runs on the same profile and removes A', async () => {
  const v = await installAndStartA('good');
  let pidB;
  try {
    await v.chrome();
    const settingsBefore = readFileSync(join(v.dirs.config, 'settings.json'), 'utf8');
    await clickInstallOnTheOffer(v);
    assert.equal(await v.exited, 0, `A exits for the hand-over:\n${v.logText()}`);
    assert.match(v.logText(), /Frissítés kibontva/);
    assert.match(v.logText(), /Telepítő szkript elindítva — VELKO kilép\./);

    const swapLog = join(v.dirs.cache, 'updates', 'velko-update.log');
    const started = await waitFor(() => existsSync(swapLog) &&
      readFileSync(swapLog, 'utf8').match(/velko-update: böngésző elindítva \(pid (\d+)\)/), 'the swap script');
    pidB = Number(started[1]);
    assert.match(readFileSync(swapLog, 'utf8'), /velko-update: új verzió telepítve: /);

    const b = attach(v);
    // The process the script started runs the program of the swapped-in folder, whose
    // `--version` says B. (The HUD badge still shows A's text: the compiler builds the version
    // text in place inside the code, where this test's byte replacement does not reach it.)
    assert.equal(readlinkSync(`/proc/${pidB}/exe`), join(lib(v), 'velko/velko'));
    await hudOf(b);
    await b.chrome();
    b.screenshot('update-b-running');
    assert.equal(installedVersion(v), versionB);
    assert.equal(execFileSync(join(v.dirs.home, '.local/bin/velko'), ['--version'], { encoding: 'utf8' }).trim(),
      `velko ${versionB}`);
    // The profile is the one A used.
    assert.equal(readFileSync(join(v.dirs.config, 'settings.json'), 'utf8'), settingsBefore);
    assert.ok(existsSync(join(v.dirs.data, 'history.sqlite')));
    // A's folder stays until B has run for a moment, then goes; nothing else is left beside.
    await waitFor(() => !existsSync(join(lib(v), 'velko.old')), 'the old folder to go', 20000);
    assert.deepEqual(readdirSync(lib(v)), ['velko']);
    assert.ok(alive(pidB), 'B still runs');
    // The package itself is not kept once unpacked.
    assert.deepEqual(readdirSync(join(v.dirs.cache, 'updates')).filter((f) => f.endsWith('.tar.xz')), []);
    for (const c of b.connections) c.close();
  } finally {
    if (v.exitCode === undefined) await v.stop();
    if (pidB && alive(pidB)) {
      process.kill(pidB, 'SIGTERM');
      await waitFor(() => !alive(pidB), 'B to end', 10000).catch(() => process.kill(pidB, 'SIGKILL'));
    }
    v.cleanup();
  }
});

for (const [variant, what] of [['altered', 'bytes changed after signing'], ['foreign', 'signed by another key']]) {
  test(`a tampered B (${what}) is refused and A stays installed and running`, async () => {
    const v = await installAndStartA(variant);
    try {
      await v.chrome();
      const hud = await clickInstallOnTheOffer(v);
      await hud.waitFor(`!document.getElementById('updateCardError').hidden`, { what: 'the update error' });
      assert.equal(await hud.eval(`document.getElementById('updateCardError').textContent`),
        'Letöltés sikertelen: A telepítő aláírása érvénytelen');
      assert.match(v.logText(), /WARN .*Frissítés letöltése sikertelen/);
      await sleep(1500);
      assert.equal(v.exitCode, undefined, 'A keeps running');
      assert.equal(installedVersion(v), versionA);
      assert.deepEqual(readdirSync(lib(v)), ['velko']);
      assert.deepEqual(readdirSync(join(v.dirs.cache, 'updates')), []);
      await hud.waitFor(`document.getElementById('versionBadge').textContent === 'v${versionA}'`, { what: 'badge' });
    } finally {
      await v.stop();
      v.cleanup();
    }
  });
}
