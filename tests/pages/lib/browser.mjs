// Shared set-up for the page tests: Debian's Chromium through playwright-core, a fresh
// profile per run, and no request that leaves the machine.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';

export const SCREENSHOT_DIR = process.env.VELKO_SCREENSHOT_DIR ||
  path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../../build/screenshots');

const LOOPBACK = /^(https?|wss?):\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?\//;

function isAllowed(url) {
  return url.startsWith('data:') || url.startsWith('blob:') || url.startsWith('about:') || LOOPBACK.test(url);
}

export async function launch() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velko-pages-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
  });
  // Every request that is not to this machine is aborted before it is sent.
  await context.route('**/*', (route) => (isAllowed(route.request().url()) ? route.continue() : route.abort()));
  const close = async () => {
    await context.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  };
  return { context, close };
}

// Records what a page posts through window.ipc.postMessage; read with `messages(page)`.
export const IPC_STUB = `
  window.__posted = [];
  Object.defineProperty(window, 'ipc', { value: Object.freeze({
    postMessage: (s) => { window.__posted.push(typeof s === 'string' ? JSON.parse(s) : s); } }) });
`;

export async function messages(page) {
  return page.evaluate(() => window.__posted.slice());
}

export async function clearMessages(page) {
  await page.evaluate(() => { window.__posted.length = 0; });
}

// Pushes a shell-to-page message as the shell does.
export async function recv(page, msg) {
  await page.evaluate((m) => window.velko && window.velko.recv(m), msg);
}

// Saves what the page shows under `name` and checks that every visible text in that state
// meets WCAG AA.
export async function shot(page, name, options = {}) {
  await page.screenshot({ path: screenshotPath(name), ...options });
  const { assertContrast } = await import('./contrast.mjs');
  await assertContrast(page, name);
}

export function screenshotPath(name) {
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  return path.join(SCREENSHOT_DIR, name + '.png');
}

// ---------- built-in pages, assembled as the program does ----------

export const REPO_ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../..');
export const RESOURCES = path.join(REPO_ROOT, 'src/ui/resources');

export function resourceText(name) {
  return fs.readFileSync(path.join(RESOURCES, name), 'utf8');
}

function pngDataUri(name) {
  return 'data:image/png;base64,' + fs.readFileSync(path.join(RESOURCES, 'images', name)).toString('base64');
}

// The program scales these to 32 and 96 pixels; the pages only need a loadable image.
export const IMAGES = {
  favicon: pngDataUri('favicon.png'),
  logoDark: pngDataUri('logo-dark.png'),
  logoLight: pngDataUri('logo-light.png'),
};

function replaceAll(text, from, to) { return text.split(from).join(to); }

// Same steps and order as the program's assembly of the chrome page.
// `state`: the messages the shell starts the page with (an array), filled into its state
// island the way the program does it; without one the island keeps its placeholder.
export function assembleChromePage(theme = 'system', images = IMAGES, state = null) {
  const q = (v) => '"' + replaceAll(v, '\\', '\\\\') + '"';
  const init = `window.__VELKO_INTERNAL_FAVICON__ = ${q(images.favicon)};\n` +
    `window.__VELKO_BRAND_LOGO_DARK__ = ${q(images.logoDark)};\n` +
    `window.__VELKO_BRAND_LOGO_LIGHT__ = ${q(images.logoLight)};\n`;
  const attr = theme === 'light' ? ' data-theme="light"' : theme === 'dark' ? ' data-theme="dark"' : '';
  const parts = ['chrome_find', 'chrome_zoom', 'chrome_permissions', 'chrome_shield'];
  const css = [resourceText('chrome.css'), ...parts.map((p) => resourceText(`${p}.css`))].join('\n');
  const js = [resourceText('chrome.js'), ...parts.map((p) => resourceText(`${p}.js`))].join('\n');
  let page = replaceAll(resourceText('chrome.html'), '/*INLINE_CSS*/', css);
  page = replaceAll(page, '/*INLINE_INIT*/', init);
  page = replaceAll(page, '/*INLINE_JS*/', js);
  page = replaceAll(page, '__VELKO_HTML_ATTR__', attr);
  page = replaceAll(page, '__VELKO_BRAND_LOGO_SRC__', images.logoDark);
  if (state) page = replaceAll(page, '__VELKO_CHROME_STATE__', replaceAll(JSON.stringify(state), '<', '\\u003c'));
  return page;
}

export function assembleHudPage() {
  const page = replaceAll(resourceText('hud.html'), '/*INLINE_CSS*/', resourceText('hud.css'));
  return replaceAll(page, '/*INLINE_JS*/', resourceText('hud.js'));
}

// A loopback HTTP server answering GET path -> HTML text from `routes` (path -> function
// of the URL's search params returning the body).
export async function serve(routes) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const route = routes[url.pathname];
    if (!route) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(route(url.searchParams));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, close: () => new Promise((resolve) => server.close(resolve)) };
}

// One browser and one server for a test file; `open` gives a fresh page with the IPC stub
// installed before any page script runs.
export async function pageFixture() {
  const browser = await launch();
  const server = await serve({
    '/chrome': (q) => assembleChromePage(q.get('theme') || 'system', IMAGES, q.get('state') ? JSON.parse(q.get('state')) : null),
    '/hud': () => assembleHudPage(),
  });
  async function open(pathname, { colorScheme = 'dark', reducedMotion = 'no-preference', viewport, ipc = true } = {}) {
    const page = await browser.context.newPage();
    if (viewport) await page.setViewportSize(viewport);
    await page.emulateMedia({ colorScheme, reducedMotion });
    if (ipc) await page.addInitScript(IPC_STUB);
    const errors = [];
    const consoleLines = [];
    page.on('pageerror', (e) => errors.push(e));
    page.on('console', (m) => consoleLines.push({ type: m.type(), text: m.text() }));
    page.pageErrors = errors;
    page.consoleLines = consoleLines;
    await page.goto(server.base + pathname);
    return page;
  }
  async function close() {
    await browser.close();
    await server.close();
  }
  return { open, close, base: server.base };
}

// Messages of one type (or all) posted so far.
export async function posted(page, type) {
  const all = await messages(page);
  return type ? all.filter((m) => m.type === type) : all;
}

export function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
