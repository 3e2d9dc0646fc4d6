// A refused certificate stops at the browser's own warning page, which names the host and
// the problem and can be passed for this run only; HTTP authentication asks with the
// browser's own dialog over the tab, and nothing of it is kept or logged.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer as createHttpsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Velko, withVelko, post, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

// A self-signed certificate for 127.0.0.1, made for this run.
const certDir = mkdtempSync(join(tmpdir(), 'velko-cert-'));
execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
  '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(certDir, 'key.pem'), '-out', join(certDir, 'cert.pem')],
{ stdio: 'ignore' });

const tlsHits = [];
const tls = createHttpsServer({ key: readFileSync(join(certDir, 'key.pem')), cert: readFileSync(join(certDir, 'cert.pem')) },
  (req, res) => {
    tlsHits.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end('<!doctype html><html><head><meta charset="utf-8"><title>Önaláírt</title></head>' +
      '<body><h1 id="secret">titkos tartalom</h1></body></html>');
  });
await new Promise((r) => tls.listen(0, '127.0.0.1', r));
const tlsUrl = `https://127.0.0.1:${tls.address().port}/bent`;

const USER = 'anna';
const PASSWORD = 'Helyes-Jelszo-7781';
const WRONG = 'Rossz-Jelszo-4410';
const server = await startServer({
  '/start': page('Kezdő', '<h1>kezdő</h1>'),
  '/titok': (req, res) => {
    const expected = 'Basic ' + Buffer.from(`${USER}:${PASSWORD}`).toString('base64');
    if (req.headers.authorization === expected) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.end('<!doctype html><html><head><meta charset="utf-8"><title>Titkos</title></head><body><h1>bent vagyok</h1></body></html>');
      return;
    }
    res.writeHead(401, { 'content-type': 'text/html; charset=utf-8', 'www-authenticate': 'Basic realm="VELKO teszt"',
      'cache-control': 'no-store' });
    res.end('<!doctype html><html><head><meta charset="utf-8"><title>Zárva</title></head><body><h1>nincs belépés</h1></body></html>');
  },
});
after(async () => {
  await server.close();
  await new Promise((r) => tls.close(r));
  rmSync(certDir, { recursive: true, force: true });
});

const isWarning = (u) => u.startsWith('velko://localhost/certificate-error/');

async function omnibox(chrome) {
  return chrome.eval(`({ value: document.getElementById('omnibox').value,
    security: document.getElementById('omniSecurity').hidden ? '' : document.getElementById('omniSecurityText').textContent })`);
}

async function warningShows(v) {
  const w = await v.content(isWarning);
  return { cdp: w, page: await w.eval(`({ host: document.getElementById('host').textContent,
    explanation: document.getElementById('explanation').textContent,
    proceed: !document.getElementById('proceed').hidden, kind: document.documentElement.dataset.kind })`) };
}

test('a self-signed certificate stops at the warning page; passing it lasts for this run only', { timeout: 180000 }, async () => {
  const v = await Velko.launch({ settings: { homepage: server.url('/start') } });
  const home = v.dirs.home;
  try {
    const chrome = await v.chrome();
    await v.content(server.url('/start'));
    await post(chrome, 'nav.go', { input: tlsUrl });
    let { cdp: warning, page: shown } = await warningShows(v);
    assert.equal(shown.host, '127.0.0.1');
    assert.equal(shown.kind, 'untrusted');
    assert.match(shown.explanation, /önaláírt/);
    assert.equal(shown.proceed, true);
    await chrome.waitFor(`document.getElementById('omnibox').value === ${JSON.stringify(tlsUrl)}`,
      { what: 'the failed address in the address box' });
    assert.equal((await omnibox(chrome)).security, 'Nem biztonságos');
    assert.deepEqual(tlsHits, [], 'nothing was sent over the refused connection');
    await sleep(1500);
    v.screenshot('certificate-warning');

    // "Vissza" goes back to where the person came from.
    await click(warning, '#back');
    await v.content(server.url('/start'));

    // Again, and this time on to the site.
    await post(chrome, 'nav.go', { input: tlsUrl });
    ({ cdp: warning } = await warningShows(v));
    await click(warning, '#proceed');
    const site = await v.content(tlsUrl);
    assert.equal(await site.eval(`document.getElementById('secret').textContent`), 'titkos tartalom');
    assert.deepEqual(tlsHits.filter((p) => p !== '/favicon.ico'), ['/bent']);
    await chrome.waitFor(`document.getElementById('omnibox').value === ${JSON.stringify(tlsUrl)}`);
    assert.equal((await omnibox(chrome)).security, 'Nem biztonságos', 'a passed certificate never shows the lock');
    // Within the run, the choice holds.
    await post(chrome, 'nav.go', { input: server.url('/start') });
    await v.content(server.url('/start'));
    await post(chrome, 'nav.go', { input: tlsUrl });
    await v.content(tlsUrl);
  } finally {
    await v.stop();
  }

  // A new run has forgotten it.
  const again = await Velko.launch({ home });
  try {
    const chrome = await again.chrome();
    await post(chrome, 'nav.go', { input: tlsUrl });
    const { page: shown } = await warningShows(again);
    assert.equal(shown.host, '127.0.0.1');
    assert.equal(shown.proceed, true);
  } finally {
    await again.stop();
    again.cleanup();
  }
});

async function hudView(v) {
  const hud = await v.view((url) => url.startsWith('velko://hud'), { what: 'HUD view' });
  await hud.waitFor(`!!document.getElementById('signInForm')`, { what: 'HUD page' });
  return hud;
}

function dialogShown(hud) {
  return hud.eval(`(() => {
    if (document.getElementById('pageDialogLayer').hidden) return null;
    const vis = (id) => !document.getElementById(id).hidden;
    return { title: document.getElementById('pageDialogTitle').textContent,
      message: document.getElementById('pageDialogMessage').textContent,
      note: document.getElementById('pageDialogNote').textContent,
      form: vis('signInForm'), refused: vis('signInError') };
  })()`);
}

async function waitDialog(hud, pred, what) {
  const end = Date.now() + 20000;
  let last;
  while (Date.now() < end) {
    last = await dialogShown(hud);
    if (pred(last)) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function typeInto(cdp, selector, text) {
  await cdp.eval(`document.querySelector(${JSON.stringify(selector)}).focus()`);
  await cdp.send('Input.insertText', { text });
}

test('a 401 page is entered through the sign-in dialog; a wrong password asks again, cancel keeps the refusal', { timeout: 180000 }, async () => {
  await withVelko('sign-in', { settings: { homepage: server.url('/start') } }, async (v) => {
    const chrome = await v.chrome();
    await v.content(server.url('/start'));
    const hud = await hudView(v);
    const port = new URL(server.url('/')).port;
    await post(chrome, 'nav.go', { input: server.url('/titok') });
    let d = await waitDialog(hud, (x) => x && x.form, 'the sign-in dialog');
    assert.equal(d.title, 'Bejelentkezés');
    assert.equal(d.message, `A(z) 127.0.0.1:${port} felhasználónevet és jelszót kér.`);
    assert.equal(d.note, 'Terület: „VELKO teszt”');
    assert.equal(d.refused, false);
    await sleep(1500);
    v.screenshot('sign-in-dialog');

    // A wrong password: the dialog comes back and says so.
    await typeInto(hud, '#signInUser', USER);
    await typeInto(hud, '#signInPassword', WRONG);
    await click(hud, '#pageDialogOk');
    d = await waitDialog(hud, (x) => x && x.form && x.refused, 'the dialog asking again');
    // Cancel: the server's refusal stays, without the content.
    await click(hud, '#pageDialogCancel');
    await waitDialog(hud, (x) => x === null, 'the dialog closed');
    const refused = await v.content(server.url('/titok'));
    await refused.waitFor(`document.body && document.body.textContent.includes('nincs belépés')`,
      { what: 'the 401 page' });
    assert.equal(await refused.eval(`document.body.textContent.includes('bent vagyok')`), false);

    // Loading it again asks again; the right password lets the person in.
    await post(chrome, 'nav.reload');
    await waitDialog(hud, (x) => x && x.form && !x.refused, 'the dialog for the reload');
    await typeInto(hud, '#signInUser', USER);
    await typeInto(hud, '#signInPassword', PASSWORD);
    await click(hud, '#pageDialogOk');
    await waitDialog(hud, (x) => x === null, 'the dialog closed');
    const inside = await v.content(server.url('/titok'));
    await inside.waitFor(`document.body && document.body.textContent.includes('bent vagyok')`,
      { what: 'the protected page' });
    assert.equal(await hud.eval(`document.getElementById('signInPassword').value`), '', 'the form forgets the password');
    assert.ok(!v.logText().includes(PASSWORD) && !v.logText().includes(WRONG), 'no password in the log');
  });
});
