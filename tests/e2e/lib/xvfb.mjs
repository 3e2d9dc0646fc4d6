// A private X server for the browser under test. Its framebuffer is kept in a file
// (Xvfb -fbdir), so a screenshot shows exactly what a person would see on that screen.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const SCREEN = { width: 1400, height: 1000 };

export async function startXvfb() {
  const fbdir = mkdtempSync(join(tmpdir(), 'velko-xvfb-'));
  for (let n = 90; n < 400; n++) {
    if (existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`,
      '-nolisten', 'tcp', '-fbdir', fbdir], { stdio: 'ignore' });
    let exited = false;
    proc.on('exit', () => { exited = true; });
    for (let i = 0; i < 100 && !exited; i++) {
      if (existsSync(`/tmp/.X11-unix/X${n}`) && existsSync(join(fbdir, 'Xvfb_screen0'))) {
        return {
          display: `:${n}`,
          framebuffer: join(fbdir, 'Xvfb_screen0'),
          async stop() {
            if (!exited) { proc.kill('SIGTERM'); for (let j = 0; j < 50 && !exited; j++) await sleep(50); }
            rmSync(fbdir, { recursive: true, force: true });
          },
        };
      }
      await sleep(50);
    }
    if (!exited) proc.kill('SIGKILL');  // display taken by a racing server: try the next one
  }
  throw new Error('no free X display for Xvfb');
}
