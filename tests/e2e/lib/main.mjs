// Starts the X server, runs every spec with node:test (one at a time: each starts its
// own browser), and ends with a one-line result.
import { spawn } from 'node:child_process';
import { readdirSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startXvfb } from './xvfb.mjs';
import { ROOT, SHOTS } from './velko.mjs';

const specsDir = join(ROOT, 'tests/e2e/specs');
const only = process.env.VELKO_E2E_ONLY ?? '';
const specs = readdirSync(specsDir).filter((f) => f.endsWith('.test.mjs') && f.includes(only)).sort()
  .map((f) => join(specsDir, f));
// With no file given, node would run every test file it finds below this folder.
if (specs.length === 0) {
  console.log(`e2e: FAIL — no spec file name contains "${only}"`);
  process.exit(1);
}
mkdirSync(SHOTS, { recursive: true });

const x = await startXvfb();
let out = '';
const code = await new Promise((resolve) => {
  const child = spawn(process.execPath, ['--experimental-websocket', '--no-warnings', '--test',
    '--test-concurrency=1', ...specs], {
    env: { ...process.env, DISPLAY: x.display, VELKO_E2E_FRAMEBUFFER: x.framebuffer },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  child.stdout.on('data', (d) => { process.stdout.write(d); out += d; });
  child.on('exit', (c) => resolve(c ?? 1));
});
await x.stop();

const count = (name) => Number((out.match(new RegExp(`^(?:ℹ|#) ${name} (\\d+)`, 'm')) ?? [])[1] ?? 0);
const pass = count('pass'), fail = count('fail'), skip = count('skipped');
const ok = code === 0 && fail === 0 && pass > 0;
console.log(`e2e: ${ok ? 'PASS' : 'FAIL'} — ${pass} passed, ${fail} failed, ${skip} skipped` +
  ` (screenshots in build/screenshots/e2e)`);
process.exit(ok ? 0 : 1);
