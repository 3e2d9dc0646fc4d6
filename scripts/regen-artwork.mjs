#!/usr/bin/env node
// Renders the SVG sources in scripts/artwork/ into the PNGs the program embeds
// (src/ui/resources/images/), at the pixel sizes the program shows them, as 8-bit RGBA with
// a transparent ground. Rendering each size from the vector source gives crisper images than
// scaling a large bitmap, and keeps decoding and scaling off the start-up path. Uses the page-test toolchain: Debian's Chromium through playwright-core
// (run `npm ci` in tests/pages first). Usage: node scripts/regen-artwork.mjs
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const require = createRequire(path.join(root, 'tests/pages/package.json'));
const { chromium } = require('playwright-core');

const jobs = [
  { svg: 'favicon.svg', out: 'favicon.png', width: 32, height: 32 },
  { svg: 'mark-dark.svg', out: 'logo-dark.png', width: 96, height: 96 },
  { svg: 'mark-tile.svg', out: 'logo-light.png', width: 96, height: 96 },
  { svg: 'mark-dark.svg', out: 'window-icon.png', width: 256, height: 256 },
];

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velko-artwork-'));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--force-color-profile=srgb'],
});
try {
  const page = context.pages()[0] || (await context.newPage());
  await page.route('**/*', (r) => (r.request().url().startsWith('data:') ? r.continue() : r.abort()));
  for (const job of jobs) {
    const svg = fs.readFileSync(path.join(root, 'scripts/artwork', job.svg));
    const src = 'data:image/svg+xml;base64,' + svg.toString('base64');
    await page.setViewportSize({ width: job.width, height: job.height });
    await page.setContent(
      `<html><body style="margin:0;background:transparent"><img id="i" src="${src}" ` +
      `style="display:block;width:${job.width}px;height:${job.height}px"></body></html>`);
    await page.waitForFunction(() => document.getElementById('i').complete);
    const out = path.join(root, 'src/ui/resources/images', job.out);
    await page.screenshot({ path: out, omitBackground: true, clip: { x: 0, y: 0, width: job.width, height: job.height } });
    console.log(`${job.out}: ${job.width}x${job.height}, ${fs.statSync(out).size} bytes`);
  }
} finally {
  await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
