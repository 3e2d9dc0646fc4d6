// Notifications of a site the person allowed: each is shown on the desktop through the
// notification service on the session bus (a test service on a private bus here), with
// the page's text as text and the site named; the service's click and closing reach the
// page (and a click brings the site's tab forward), the page's own closing and replacing
// reach the service.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Velko, post } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';
import { startNotifier } from '../lib/notifier.mjs';

const server = await startServer({
  '/hirek': page('Hírek', `<h1>Hírek</h1><script>
    window.__events = [];
    window.tell = (title, body, tag) => {
      const n = new Notification(title, { body, tag });
      for (const type of ['show', 'click', 'close', 'error']) n.addEventListener(type, () => window.__events.push(tag + ':' + type));
      return n;
    };
  </script>`),
});
after(() => server.close());
const URL_ = server.url('/hirek');

test('an allowed site\'s notifications go to the desktop, and clicks and closings come back', { timeout: 180000 }, async () => {
  const notifier = await startNotifier();
  const home = mkdtempSync(join(tmpdir(), 'velko-e2e-'));
  mkdirSync(join(home, 'data', 'velko'), { recursive: true });
  writeFileSync(join(home, 'data', 'velko', 'site_permissions.json'),
    JSON.stringify({ version: 1, sites: { [server.origin]: { notifications: 'allow' } } }));
  const v = await Velko.launch({ home, settings: { homepage: URL_ }, env: { DBUS_SESSION_BUS_ADDRESS: notifier.address } });
  try {
    const content = await v.content(URL_);
    // Remembered: the request is answered without a question.
    await content.eval(`(window.__answer = null, Notification.requestPermission().then((r) => { window.__answer = r; }), 0)`);
    await content.waitFor(`window.__answer === 'granted'`, { what: 'the remembered permission' });
    const host = new URL(server.origin).hostname;

    // The page's markup is text on a server that reads markup.
    await content.eval(`(window.first = tell('Új üzenet', '<b>Anna</b> & co', 'a'), 0)`);
    const shown = await notifier.waitFor((e) => e.event === 'notify', 'the first notification');
    assert.deepEqual({ app: shown.app, replaces: shown.replaces, summary: shown.summary, body: shown.body, actions: shown.actions },
      { app: 'VELKO', replaces: 0, summary: 'Új üzenet', body: `&lt;b&gt;Anna&lt;/b&gt; &amp; co\n${host}`,
        actions: ['default', 'Megnyitás'] });
    await content.waitFor(`window.__events.includes('a:show')`, { what: 'the page told it is shown' });

    // Clicked while another tab is in front: the site's tab comes forward, and its page
    // hears the click.
    const chrome = await v.chrome();
    await post(chrome, 'tab.new');
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab').length === 2 && document.querySelector('#tabsWrap .tab.active')?.dataset.id !== '0'`,
      { what: 'a new tab in front' });
    notifier.send(`click ${shown.id}`);
    await content.waitFor(`window.__events.includes('a:click')`, { what: 'the click reaches the page' });
    await chrome.waitFor(`document.querySelector('#tabsWrap .tab.active')?.dataset.id === '0'`,
      { what: 'the site\'s tab in front again' });

    // The same tag again takes the first one's place.
    await content.eval(`(window.second = tell('Két új üzenet', '', 'a'), 0)`);
    const again = await notifier.waitFor((e) => e.event === 'notify' && e.summary === 'Két új üzenet', 'the replacing one');
    assert.equal(again.replaces, shown.id);
    assert.equal(again.body, host);

    // The page closes it: it goes from the desktop.
    await content.waitFor(`window.__events.includes('a:show') && window.__events.filter((e) => e === 'a:show').length === 2`,
      { what: 'the second shown' });
    await content.eval(`(window.second.close(), 0)`);
    await notifier.waitFor((e) => e.event === 'close' && e.id === again.id, 'the page\'s closing on the desktop');

    // Closed on the desktop: the page hears it.
    await content.eval(`(tell('Emlékeztető', 'Holnap 9-kor', 'b'), 0)`);
    const third = await notifier.waitFor((e) => e.event === 'notify' && e.summary === 'Emlékeztető', 'the third');
    await content.waitFor(`window.__events.includes('b:show')`, { what: 'the third shown' });
    notifier.send(`dismiss ${third.id}`);
    await content.waitFor(`window.__events.includes('b:close')`, { what: 'the desktop\'s closing reaches the page' });

    // The page's icon goes along as the image hint, scaled down to fit 96 pixels; one
    // without an icon carries none.
    assert.deepEqual(shown.image, {});
    await content.eval(`(() => {
      const c = document.createElement('canvas');
      c.width = 200; c.height = 100;
      const g = c.getContext('2d');
      g.fillStyle = '#ff0000'; g.fillRect(0, 0, 200, 100);
      new Notification('Képes', { tag: 'i', icon: c.toDataURL('image/png') });
      return 0;
    })()`);
    const pictured = await notifier.waitFor((e) => e.event === 'notify' && e.summary === 'Képes', 'the one with an icon');
    assert.deepEqual(pictured.image,
      { width: 96, height: 48, stride: 384, alpha: true, bits: 8, channels: 4, bytes: 96 * 48 * 4, first: [255, 0, 0, 255] });

    // A flood: past twenty on the desktop, the oldest go, and their page hears it.
    await content.eval(`(Array.from({ length: 25 }, (_, i) => tell('Hír ' + i, '', 'f' + i)), 0)`);
    await notifier.waitFor((e) => e.event === 'notify' && e.summary === 'Hír 24', 'the last of the flood');
    await content.waitFor(`[0, 1, 2, 3, 4].every((i) => window.__events.includes('f' + i + ':close'))`,
      { what: 'the five oldest closed' });
    const flood = notifier.events.filter((e) => e.event === 'notify' && e.summary.startsWith('Hír '));
    const closed = notifier.events.filter((e) => e.event === 'close').map((e) => e.id);
    assert.deepEqual(flood.slice(0, 5).map((e) => closed.includes(e.id)), [true, true, true, true, true]);
    assert.deepEqual(flood.slice(5).filter((e) => closed.includes(e.id)), [], 'the newest twenty stay');
    assert.ok(!(await content.eval(`window.__events.some((e) => e.endsWith(':error'))`)));
  } finally {
    await v.stop();
    v.cleanup();
    notifier.stop();
  }
});
