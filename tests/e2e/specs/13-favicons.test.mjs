// Site icons: the engine hands over the icon a site's own page gives, the browser keeps it
// and shows it in the tab strip and on new-tab cards from its internal scheme; a host
// without one gets a letter tile. No page of ours asks any other host for an icon.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';
import { encodePng, decodePng } from '../lib/png.mjs';

const RED = [220, 30, 40];
function solidPng(side, [r, g, b]) {
  const rgb = Buffer.alloc(side * side * 3);
  for (let i = 0; i < side * side; i++) { rgb[i * 3] = r; rgb[i * 3 + 1] = g; rgb[i * 3 + 2] = b; }
  return encodePng(side, side, rgb);
}

const server = await startServer({
  '/site': page('Piros oldal', '<h1>Piros</h1>', '<link rel="icon" type="image/png" href="/red.png">'),
  '/red.png': { type: 'image/png', body: solidPng(16, RED) },
});
after(() => server.close());

// Every request a view starts from now on.
async function watchRequests(cdp) {
  const urls = [];
  cdp.on('Network.requestWillBeSent', (p) => urls.push(p.request.url));
  await cdp.send('Network.enable');
  return urls;
}

// The colour the view shows at a point inside an element (fractions of its box), read from
// the engine's own screenshot of that box.
async function colourIn(cdp, selector, fx = 0.5, fy = 0.5) {
  const r = await cdp.eval(`(() => { const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: b.left + scrollX, y: b.top + scrollY, width: b.width, height: b.height }; })()`);
  const shot = await cdp.send('Page.captureScreenshot', { format: 'png', clip: { ...r, scale: 1 } });
  const img = decodePng(Buffer.from(shot.data, 'base64'));
  const x = Math.min(img.width - 1, Math.floor(img.width * fx)), y = Math.min(img.height - 1, Math.floor(img.height * fy));
  const i = (y * img.width + x) * 3;
  return [img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]];
}

function near(actual, expected, tolerance = 30) {
  return actual.every((v, i) => Math.abs(v - expected[i]) <= tolerance);
}

const onlyOurs = (url) => url.startsWith('velko:') || url.startsWith('data:') || url.startsWith(server.origin);

test("a site's own icon shows in the tab strip and on its new-tab card, and no other host is asked", async () => {
  await withVelko('favicons', { settings: { homepage: server.url('/site') } }, async (v) => {
    await v.content(server.url('/site'));
    const chrome = await v.chrome();
    const chromeRequests = await watchRequests(chrome);

    // Once the icon is kept, the tab asks again under a new revision and shows it.
    const tabIcon = '#tabsWrap .tab img.tab-favicon';
    await chrome.waitFor(`(() => { const i = document.querySelector(${JSON.stringify(tabIcon)});
      return !!i && /^velko:\\/\\/localhost\\/favicon\\/127\\.0\\.0\\.1\\?v=\\d+$/.test(i.getAttribute('src')) &&
        i.complete && i.naturalWidth > 0; })()`, { what: 'the kept icon in the tab strip' });
    const inTab = await colourIn(chrome, tabIcon);
    assert.ok(near(inTab, RED), `tab icon colour ${inTab}`);
    assert.ok(server.hits('/red.png').length >= 1, 'the engine fetched the icon from the site itself');

    // A new tab with a shortcut to the site: its card shows the same icon.
    await post(chrome, 'tab.new');
    const newtab = await v.content((u) => u.startsWith('velko://localhost/newtab'));
    const newtabRequests = await watchRequests(newtab);
    await post(newtab, 'shortcut.add', { url: server.url('/site'), title: 'Piros oldal' });
    await sleep(300);
    await newtab.send('Page.reload');
    const cardIcon = '.card-icon img';
    await newtab.waitFor(`(() => { const i = document.querySelector(${JSON.stringify(cardIcon)});
      return !!i && i.getAttribute('src') === 'velko://localhost/favicon/127.0.0.1' && i.complete && i.naturalWidth > 0; })()`,
    { what: 'the kept icon on the new-tab card' });
    await sleep(1500);  // the card's entry animation, drawn by software
    // Before the clipped capture below, which leaves the view's last frame showing only the clip.
    v.screenshot('favicons-newtab');
    const onCard = await colourIn(newtab, cardIcon);
    assert.ok(near(onCard, RED), `card icon colour ${onCard}`);

    assert.ok(newtabRequests.includes('velko://localhost/favicon/127.0.0.1'), newtabRequests.join('\n'));
    assert.deepEqual([...chromeRequests, ...newtabRequests].filter((u) => !onlyOurs(u)), []);
    // The site's loopback server was the only one anything reached, and only the page and its icon.
    assert.deepEqual([...new Set(server.requests.map((r) => r.host))], [`127.0.0.1:${server.port}`]);
  });
});

test('a host without an icon gets a letter tile and is never contacted', async () => {
  await withVelko('favicon-letter', {}, async (v) => {
    const newtab = await v.content((u) => u.startsWith('velko://localhost/newtab'));
    const requests = await watchRequests(newtab);
    await post(newtab, 'shortcut.add', { url: 'https://zold-oldal.example/', title: 'Ikon nélkül' });
    await sleep(300);
    await newtab.send('Page.reload');
    const cardIcon = '.card-icon img';
    await newtab.waitFor(`(() => { const i = document.querySelector(${JSON.stringify(cardIcon)});
      return !!i && i.getAttribute('src') === 'velko://localhost/favicon/zold-oldal.example' && i.complete &&
        i.naturalWidth === 32; })()`, { what: 'the letter tile on the card' });
    await sleep(1500);
    v.screenshot('favicon-letter-tile');
    // The neutral grey tile (beside its letter).
    const tile = await colourIn(newtab, cardIcon, 0.12, 0.5);
    assert.ok(near(tile, [107, 114, 128]), `tile colour ${tile}`);
    assert.deepEqual(requests.filter((u) => !onlyOurs(u)), []);
  });
});
