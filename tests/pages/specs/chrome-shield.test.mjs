// Chrome page: the shield in the address box ("shield.update") and its panel, with the
// per-site switch ("shield.set"), in both themes.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, shot, sleep } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const update = (payload) => ({ type: 'shield.update', payload: { site: 'hirek.example', on: true, blocked: 0, by_type: {}, ...payload } });
const BUSY = update({ blocked: 17, by_type: { script: 9, image: 5, subdocument: 2, xmlhttprequest: 1 } });

async function state(page) {
  return page.evaluate(() => {
    const b = document.getElementById('shieldBtn');
    const badge = document.getElementById('shieldCount');
    return {
      hidden: b.hidden,
      badge: badge.hidden ? null : badge.textContent,
      off: b.classList.contains('shield-off'),
      label: b.getAttribute('aria-label'),
      icon: b.querySelector('use').getAttribute('href'),
      site: document.getElementById('shieldSite').textContent,
      summary: document.getElementById('shieldSummary').textContent,
      rows: [...document.querySelectorAll('#shieldTypes li')].map((li) => li.textContent),
      toggle: document.getElementById('shieldToggle').checked,
    };
  });
}

describe('shield', () => {
  test('shows the count of the active page, hides where a page has no site, and caps the badge', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    assert.equal((await state(page)).hidden, true, 'hidden until the shell says which site');
    await recv(page, BUSY);
    let st = await state(page);
    assert.equal(st.hidden, false);
    assert.equal(st.badge, '17');
    assert.equal(st.off, false);
    assert.equal(st.icon, '#i-shield');
    assert.equal(st.label, 'Védelem: 17 blokkolt kérés ezen az oldalon');

    await recv(page, update({ blocked: 0 }));
    assert.equal((await state(page)).badge, null, 'no badge for nothing blocked');
    await recv(page, update({ blocked: 1234, by_type: { script: 1234 } }));
    assert.equal((await state(page)).badge, '99+');
    // Hostile or broken payloads draw nothing odd.
    await recv(page, update({ blocked: -5, by_type: ['x'] }));
    assert.equal((await state(page)).badge, null);
    await recv(page, update({ site: '' }));
    assert.equal((await state(page)).hidden, true, 'internal pages have no shield');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('the panel lists the count by type in Hungarian and its switch posts "shield.set"', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await recv(page, BUSY);
    await clearMessages(page);
    await page.click('#shieldBtn');
    assert.equal(await page.$eval('#shieldPanel', (e) => !e.hidden && e.classList.contains('shield-open')), true);
    assert.equal(await page.$eval('#shieldBtn', (e) => e.getAttribute('aria-expanded')), 'true');
    assert.deepEqual((await posted(page, 'chrome.overlay')).map((m) => m.payload.expanded), [true]);
    let st = await state(page);
    assert.equal(st.site, 'hirek.example');
    assert.equal(st.summary, '17 blokkolt kérés');
    assert.deepEqual(st.rows, ['Szkript9', 'Kép5', 'Keret2', 'Adatkérés1'], 'most first');
    assert.equal(st.toggle, true);
    assert.equal(await page.$eval('.shield-toggle-text', (e) => e.firstChild.textContent), 'Védelem ezen az oldalon');

    // Counts that arrive while it is open are drawn at once.
    await recv(page, update({ blocked: 18, by_type: { script: 9, image: 5, subdocument: 2, xmlhttprequest: 1, font: 1 } }));
    assert.deepEqual((await state(page)).rows, ['Szkript9', 'Kép5', 'Keret2', 'Adatkérés1', 'Betűkészlet1']);

    await clearMessages(page);
    await page.click('.shield-switch');
    assert.deepEqual(await posted(page, 'shield.set'), [{ type: 'shield.set', payload: { site: 'hirek.example', on: false } }]);
    st = await state(page);
    assert.equal(st.toggle, false);
    assert.equal(st.off, true);
    assert.equal(st.icon, '#i-shield-off');
    // The shell's answer after the reload: nothing counted, protection off.
    await recv(page, update({ on: false, blocked: 0 }));
    st = await state(page);
    assert.equal(st.summary, 'Minden kérés átengedve');
    assert.deepEqual(st.rows, ['A védelem ki van kapcsolva ezen a webhelyen.']);
    assert.equal(st.label, 'Védelem kikapcsolva ezen a webhelyen');
    await clearMessages(page);
    await page.click('.shield-switch');
    assert.deepEqual(await posted(page, 'shield.set'), [{ type: 'shield.set', payload: { site: 'hirek.example', on: true } }]);

    // Escape, a click elsewhere, or another overlay closes it.
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#shieldPanel', (e) => e.hidden), true);
    await page.click('#shieldBtn');
    await page.mouse.click(600, 500);
    assert.equal(await page.$eval('#shieldPanel', (e) => e.hidden), true);
    await page.click('#shieldBtn');
    await page.click('#menuBtn');
    assert.equal(await page.$eval('#shieldPanel', (e) => e.hidden), true);
    assert.equal(await page.$eval('#menuPanel', (e) => e.hidden), false);
    await page.click('#shieldBtn');
    assert.equal(await page.$eval('#menuPanel', (e) => e.hidden), true, 'and it closes the others');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('a site the shell no longer shows closes the open panel', async () => {
    const page = await fx.open('/chrome', { reducedMotion: 'reduce' });
    await recv(page, BUSY);
    await page.click('#shieldBtn');
    await recv(page, update({ site: '' }));
    assert.equal(await page.$eval('#shieldPanel', (e) => e.hidden), true);
    assert.deepEqual((await posted(page, 'chrome.overlay')).map((m) => m.payload.expanded).pop(), false);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`looks right in the ${theme} theme`, async () => {
      const page = await fx.open('/chrome?theme=' + theme, { colorScheme: theme, reducedMotion: 'reduce' });
      await recv(page, { type: 'tabs.update', payload: { tabs: [{ id: 1, url: 'http://www.hirek.example/cikk', title: 'Hírek — Cikk', state: 'active', audio_playing: false, favicon: '' }], active: 1 } });
      await recv(page, { type: 'nav.update', payload: { url: 'http://www.hirek.example/cikk', can_back: true, can_forward: false } });
      await recv(page, BUSY);
      await sleep(100);
      await shot(page, `chrome-shield-button-${theme}`, { clip: { x: 0, y: 0, width: 1200, height: 90 } });
      await page.click('#shieldBtn');
      await shot(page, `chrome-shield-panel-${theme}`, { clip: { x: 0, y: 0, width: 1200, height: 420 } });
      await page.click('.shield-switch');
      await recv(page, update({ on: false, blocked: 0 }));
      await shot(page, `chrome-shield-panel-off-${theme}`, { clip: { x: 0, y: 0, width: 1200, height: 420 } });
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    });
  }
});
