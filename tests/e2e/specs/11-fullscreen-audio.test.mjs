// Element full screen makes the window full screen with only the page in it, and back;
// a page that plays sound gets the speaker mark on its tab, and loses it when it stops.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, click, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';
import { SCREEN } from '../lib/xvfb.mjs';

const server = await startServer({
  '/video': page('Videó', `<button id="fs" style="font-size:40px">teljes képernyő</button>
    <script>document.getElementById('fs').onclick = () => document.documentElement.requestFullscreen();</script>`),
  '/sound': page('Hang', `<button id="play" style="font-size:40px">lejátszás</button>
    <script>let ctx; document.getElementById('play').onclick = () => {
      ctx = new AudioContext(); const o = ctx.createOscillator(); const g = ctx.createGain();
      g.gain.value = 0.5; o.connect(g).connect(ctx.destination); o.start(); };
      window.stopSound = () => ctx.close();</script>`),
});
after(() => server.close());

test('page full screen covers the screen with the page alone, and returns', async () => {
  await withVelko('fullscreen', { settings: { homepage: server.url('/video') } }, async (v) => {
    const video = await v.content(server.url('/video'));
    const before = await video.eval('[innerWidth, innerHeight]');
    assert.deepEqual(before, [1200, 800 - 112]);
    await click(video, '#fs');
    await video.waitFor(`!!document.fullscreenElement && innerWidth === ${SCREEN.width} && innerHeight === ${SCREEN.height}`,
      { what: 'the page covering the whole screen' });
    v.screenshot('fullscreen-on');
    await video.eval('document.exitFullscreen()');
    await video.waitFor(`!document.fullscreenElement && innerWidth === 1200 && innerHeight === ${800 - 112}`,
      { what: 'the page back under the chrome' });
  });
});

test('a tab that plays sound shows the speaker mark until it stops', async () => {
  await withVelko('audio', { settings: { homepage: server.url('/sound') } }, async (v) => {
    const sound = await v.content(server.url('/sound'));
    const chrome = await v.chrome();
    assert.equal(await chrome.eval(`document.querySelectorAll('#tabsWrap .tab .tab-audio').length`), 0);
    await click(sound, '#play');
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab .tab-audio').length === 1`, { what: 'speaker mark' });
    await sound.eval('stopSound()');
    await chrome.waitFor(`document.querySelectorAll('#tabsWrap .tab .tab-audio').length === 0`,
      { what: 'speaker mark gone', timeoutMs: 20000 });
  });
});
