// Shared set-up for the page tests: Debian's Chromium through playwright-core, a fresh
// profile per run, and no request that leaves the machine.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const SCREENSHOT_DIR = process.env.VELKO_SCREENSHOT_DIR ||
  path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../../build/screenshots/pages');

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

export function screenshotPath(name) {
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  return path.join(SCREENSHOT_DIR, name + '.png');
}
