// Runs the browser on a private Xvfb screen when the machine has no display, says so,
// and saves what the screen shows a few seconds after start-up.
//   VELKO_SHOT_SECONDS  seconds before the screenshot (default 6)
import { spawn } from 'node:child_process';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startXvfb } from '../tests/e2e/lib/xvfb.mjs';
import { xwdToPng } from '../tests/e2e/lib/png.mjs';

const root = resolve(new URL('..', import.meta.url).pathname);
const binary = process.argv[2] ?? join(root, 'build/bin/velko');
const shot = join(root, 'build/screenshots/run.png');
const seconds = Number(process.env.VELKO_SHOT_SECONDS ?? 6);

const x = await startXvfb();
console.log(`No display found: VELKO runs on a private Xvfb screen (${x.display}); ` +
  `a screenshot follows in ${seconds} s at ${shot}`);
const browser = spawn(binary, [], { env: { ...process.env, DISPLAY: x.display }, stdio: 'inherit' });
let code;
const exited = new Promise((r) => browser.on('exit', (c, s) => { code = c ?? (s ? 1 : 0); r(); }));
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => browser.kill('SIGTERM'));

await Promise.race([sleep(seconds * 1000), exited]);
if (code === undefined) {
  xwdToPng(x.framebuffer, shot);
  console.log(`Screenshot saved: ${shot} (the browser keeps running; Ctrl+C ends it)`);
}
await exited;
await x.stop();
process.exit(code);
