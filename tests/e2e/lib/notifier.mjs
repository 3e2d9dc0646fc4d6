// A private session bus with the test notification service on it (build/bin/
// velko_fake_notifier): what the browser sends it arrives as parsed lines in `events`;
// `send('click 3')` makes the service report a click (or "dismiss 3" a closing).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { ROOT, sleep } from './velko.mjs';

const CONFIG = (dir) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: stream });
    lines.once('line', (l) => { lines.close(); resolve(l.trim()); });
    stream.once('error', reject);
    stream.once('end', () => reject(new Error('stream ended before its first line')));
  });
}

export async function startNotifier() {
  const dir = mkdtempSync(join(tmpdir(), 'velko-bus-'));
  writeFileSync(join(dir, 'bus.conf'), CONFIG(dir));
  const bus = spawn('dbus-daemon', [`--config-file=${join(dir, 'bus.conf')}`, '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await firstLine(bus.stdout);
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  const proc = spawn(join(ROOT, 'build/bin/velko_fake_notifier'), [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const events = [];
  createInterface({ input: proc.stdout }).on('line', (l) => { try { events.push(JSON.parse(l)); } catch { /* not ours */ } });
  const n = {
    address,
    events,
    async waitFor(pred, what, timeoutMs = 15000) {
      const end = Date.now() + timeoutMs;
      while (Date.now() < end) {
        const hit = events.find(pred);
        if (hit) return hit;
        await sleep(50);
      }
      throw new Error(`timed out waiting for the notification service: ${what} (got ${JSON.stringify(events)})`);
    },
    send(line) { proc.stdin.write(line + '\n'); },
    stop() {
      proc.kill();
      bus.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
  await n.waitFor((e) => e.event === 'ready', 'the service on the bus');
  return n;
}
