// Chrome page, site permissions: the question under the address box answers by the id the
// shell gave it, once; the tab strip marks a tab whose page records the person.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, shot } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const nav = { type: 'nav.update', payload: { url: 'http://127.0.0.1:8080/hivas', can_back: true, can_forward: false } };
const prompt = (id, feature, label, site = '127.0.0.1') => ({ type: 'permission.prompt', payload: { id, site, feature, label } });
const tabs = (capture, title = 'Videóhívás') => ({
  type: 'tabs.update',
  payload: {
    tabs: [
      { id: 1, url: 'http://127.0.0.1:8080/hivas', title, state: 'active', audio_playing: false, favicon: '', ...(capture ? { capture } : {}) },
      { id: 2, url: 'https://hirek.example.test/', title: 'Hírek', state: 'background', audio_playing: true, favicon: '' },
    ],
    active: 1,
  },
});

const text = (page) => page.$eval('#permText', (e) => e.textContent);
const hidden = (page) => page.$eval('#permPrompt', (e) => e.hidden);

describe('site permission question', () => {
  test('names the site and the feature, answers its own id once, and a new question starts unticked', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    assert.equal(await hidden(page), true);
    await recv(page, nav);
    await recv(page, prompt(7, 'camera', 'kamera'));
    assert.equal(await hidden(page), false);
    assert.equal(await text(page), '127.0.0.1 szeretné használni: kamera');
    assert.equal(await page.$eval('#permRemember', (e) => e.checked), false);
    // It hangs right under the navigation row.
    assert.equal(await page.$eval('#permPrompt', (e) => e.previousElementSibling.id), 'navRow');

    await clearMessages(page);
    await page.click('#permRemember');
    await page.click('#permAllow');
    await page.click('#permAllow');  // the shell has not answered yet: no second answer
    assert.deepEqual(await posted(page, 'permission.answer'), [{ type: 'permission.answer', payload: { id: 7, allow: true, remember: true } }]);

    await recv(page, prompt(8, 'notifications', 'értesítések'));
    assert.equal(await page.$eval('#permRemember', (e) => e.checked), false);
    await page.click('#permDeny');
    assert.deepEqual((await posted(page, 'permission.answer')).slice(1), [{ type: 'permission.answer', payload: { id: 8, allow: false, remember: false } }]);
    await recv(page, prompt(0, '', ''));
    assert.equal(await hidden(page), true);

    // What the shell sends is text; nonsense shows nothing or the plain bell.
    await recv(page, prompt(9, '__proto__', '<b>x</b>', '<i>s</i>'));
    assert.equal(await text(page), '<i>s</i> szeretné használni: <b>x</b>');
    assert.equal(await page.locator('#permPrompt b, #permPrompt i').count(), 0);
    assert.equal(await page.$eval('#permPrompt', (e) => e.dataset.feature), 'notifications');
    await recv(page, prompt(-3, 'camera', 'kamera'));
    assert.equal(await hidden(page), true);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('the tab strip marks a tab that records, with a label for each kind', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    const marks = () => page.$$eval('.tab', (els) => els.map((e) => {
      const m = e.querySelector('.tab-capture');
      return m ? m.getAttribute('aria-label') : '';
    }));
    for (const [capture, label] of [
      ['camera', 'A kamera használatban'],
      ['microphone', 'A mikrofon használatban'],
      ['camera-microphone', 'A kamera és a mikrofon használatban'],
      ['screen', 'Képernyőmegosztás folyamatban'],
      ['screen-audio', 'Képernyőmegosztás folyamatban'],
      ['', ''],
      ['toString', ''],
    ]) {
      // The strip is redrawn a moment after the update: each step changes the title, and
      // the mark is read once the new title is drawn.
      await recv(page, tabs(capture, `Hívás ${capture}`));
      await page.waitForFunction((t) => [...document.querySelectorAll('.tab-title')].some((e) => e.textContent === t), `Hívás ${capture}`);
      assert.deepEqual(await marks(), [label, ''], capture);
    }
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screenshot, ${theme} theme`, async () => {
      const page = await fx.open(`/chrome?theme=${theme}`, { colorScheme: theme, reducedMotion: 'reduce', viewport: { width: 1200, height: 140 } });
      await recv(page, tabs('camera-microphone'));
      await recv(page, nav);
      await recv(page, prompt(3, 'camera-microphone', 'kamera és mikrofon'));
      await new Promise((r) => setTimeout(r, 150));
      await shot(page, `chrome-permissions-${theme}`, { clip: { x: 0, y: 0, width: 1200, height: 140 } });
      await page.close();
    });
  }
});
