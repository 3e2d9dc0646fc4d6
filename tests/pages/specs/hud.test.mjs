// HUD page: version badge, update card states, progress text and the two buttons.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

async function card(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      card: !$('updateCard').hidden,
      title: $('updateCardTitle').textContent,
      sub: $('updateCardSub').textContent,
      progress: !$('updateCardProgress').hidden,
      fill: $('updateProgressFill').style.width,
      pct: $('updateProgressPct').textContent,
      actions: !$('updateCardActions').hidden,
      installDisabled: $('installBtn').disabled,
      laterDisabled: $('laterBtn').disabled,
      error: $('updateCardError').hidden ? null : $('updateCardError').textContent,
    };
  });
}

const available = (current = '0.1.3', latest = '0.2.0') => ({ type: 'update.available', payload: { current, latest } });

describe('HUD', () => {
  test('initial state and hud.ready once', async () => {
    const page = await fx.open('/hud');
    assert.deepEqual(await posted(page), [{ type: 'hud.ready' }]);
    assert.equal(await page.$eval('#versionBadge', (e) => e.textContent), 'v0.0.0');
    assert.equal(await page.$eval('#versionBadge', (e) => e.getAttribute('aria-label')), 'VELKO verzió');
    assert.equal(await page.$eval('#updateCard', (e) => e.getAttribute('aria-label')), 'Új verzió elérhető');
    const c = await card(page);
    assert.equal(c.card, false);
    assert.equal(c.title, 'Új VELKO verzió elérhető');
    assert.equal(await page.$eval('#installBtn', (e) => e.textContent), 'Telepítés');
    assert.equal(await page.$eval('#laterBtn', (e) => e.textContent), 'Később');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    assert.equal(await page.$eval('#versionBadge', (e) => getComputedStyle(e).pointerEvents), 'none');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('version badge', async () => {
    const page = await fx.open('/hud');
    for (const [current, text] of [['0.1.3', 'v0.1.3'], ['', 'v?'], [undefined, 'v?']]) {
      await recv(page, { type: 'version.info', payload: current === undefined ? {} : { current } });
      assert.equal(await page.$eval('#versionBadge', (e) => e.textContent), text);
    }
    await page.close();
  });

  test('update.available shows the card with both versions', async () => {
    const page = await fx.open('/hud');
    await recv(page, available());
    assert.deepEqual(await card(page), {
      card: true, title: 'Új VELKO verzió elérhető', sub: '0.1.3  →  0.2.0', progress: false, fill: '0%', pct: '',
      actions: true, installDisabled: false, laterDisabled: false, error: null,
    });
    await recv(page, available('', ''));
    assert.equal((await card(page)).sub, '?  →  ?');
    await page.close();
  });

  const progressCases = [
    [{ received: 5120, total: 0 }, '5 KB', '0%'],
    [{ received: 5120, total: null }, '5 KB', '0%'],
    [{ received: 1536, total: -4 }, '2 KB', '0%'],
    [{ received: 250, total: 1000 }, '25%', '25%'],
    [{ received: 1, total: 3 }, '33%', '33.3333%'],
    [{ received: 2000, total: 1000 }, '100%', '100%'],
    [{ received: 0, total: 1000 }, '0%', '0%'],
  ];
  test('progress text and bar', async () => {
    const page = await fx.open('/hud');
    await recv(page, available());
    for (const [payload, pct, fill] of progressCases) {
      await recv(page, { type: 'update.progress', payload });
      const c = await card(page);
      assert.equal(c.progress, true);
      assert.equal(c.pct, pct, JSON.stringify(payload));
      assert.equal(c.fill, fill, JSON.stringify(payload));
    }
    await page.close();
  });

  test('install disables both buttons, shows 0% and posts once; later hides and posts', async () => {
    const page = await fx.open('/hud');
    await recv(page, available());
    await recv(page, { type: 'update.error', payload: { message: 'régi hiba' } });
    await clearMessages(page);
    await page.click('#installBtn');
    const c = await card(page);
    assert.deepEqual([c.card, c.installDisabled, c.laterDisabled, c.progress, c.pct, c.fill, c.error], [true, true, true, true, '0%', '0%', null]);
    await page.click('#installBtn', { force: true }).catch(() => {});
    assert.deepEqual(await posted(page), [{ type: 'update.install' }]);

    await recv(page, { type: 'update.error', payload: { message: '' } });
    const e = await card(page);
    assert.deepEqual([e.error, e.actions, e.installDisabled, e.laterDisabled, e.progress], ['Ismeretlen hiba a frissítés alatt.', true, false, false, false]);
    await recv(page, { type: 'update.error', payload: { message: 'A letöltés megszakadt (HTTP 503).' } });
    assert.equal((await card(page)).error, 'A letöltés megszakadt (HTTP 503).');

    await clearMessages(page);
    await page.click('#laterBtn');
    assert.equal((await card(page)).card, false);
    assert.deepEqual(await posted(page), [{ type: 'update.dismiss' }]);

    // Offered again after a dismissal: a clean card with both buttons usable.
    await recv(page, available('0.1.3', '0.2.1'));
    assert.deepEqual(await card(page), {
      card: true, title: 'Új VELKO verzió elérhető', sub: '0.1.3  →  0.2.1', progress: false, fill: '0%', pct: '',
      actions: true, installDisabled: false, laterDisabled: false, error: null,
    });
    await page.close();
  });

  test('update.release_page offers the page: the click posts once and hides the card', async () => {
    const page = await fx.open('/hud');
    await recv(page, { type: 'update.release_page', payload: { current: '0.1.3', latest: '0.2.0' } });
    const c = await card(page);
    assert.deepEqual([c.card, c.title, c.sub, c.progress, c.actions, c.installDisabled, c.error],
      [true, 'Új VELKO verzió elérhető', '0.1.3  →  0.2.0', false, true, false, null]);
    assert.equal(await page.$eval('#installBtn', (e) => e.textContent), 'Kiadási oldal');
    await clearMessages(page);
    await page.click('#installBtn');
    assert.deepEqual(await posted(page), [{ type: 'update.install' }]);
    const after = await card(page);
    assert.deepEqual([after.card, after.progress], [false, false]);
    // An installable offer later gets the install button back.
    await recv(page, available('0.1.3', '0.2.1'));
    assert.equal(await page.$eval('#installBtn', (e) => e.textContent), 'Telepítés');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('installing: fixed texts, nothing else on the card; unknown messages ignored', async () => {
    const page = await fx.open('/hud');
    await recv(page, { type: 'update.installing' });
    const c = await card(page);
    assert.deepEqual([c.card, c.title, c.sub, c.progress, c.actions, c.error],
      [true, 'Telepítés indul…', 'A VELKO pillanatok múlva kilép és újraindul.', false, false, null]);
    await page.evaluate(() => { window.velko.recv({}); window.velko.recv({ type: 'tabs.update', payload: {} }); window.velko.recv(null); });
    assert.deepEqual(await card(page), c);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('the fullest card fits the 360×220 HUD view', async () => {
    const page = await fx.open('/hud', { viewport: { width: 360, height: 220 }, reducedMotion: 'reduce' });
    await recv(page, { type: 'version.info', payload: { current: '0.1.3' } });
    await recv(page, available('0.1.3', '0.2.0-beta.12+build.2026'));
    await page.click('#installBtn');
    await recv(page, { type: 'update.progress', payload: { received: 5000000, total: 9000000 } });
    await recv(page, { type: 'update.error', payload: { message: 'A telepítőcsomag aláírása nem ellenőrizhető, ezért a VELKO nem indítja el. Próbáld újra később.' } });
    const box = await page.$eval('#updateCard', (e) => { const r = e.getBoundingClientRect(); return { top: r.top, left: r.left, bottom: r.bottom }; });
    const badge = await page.$eval('#versionBadge', (e) => e.getBoundingClientRect().top);
    assert.ok(box.top >= 0 && box.left >= 0, JSON.stringify(box));
    assert.ok(box.bottom <= badge, 'the card sits above the badge');
    await (await import('../lib/browser.mjs')).shot(page, 'hud-error-view');
    await page.close();
  });

  test('reduced motion turns the card animation off', async () => {
    const page = await fx.open('/hud', { reducedMotion: 'reduce' });
    await recv(page, available());
    assert.equal(await page.$eval('#updateCard', (e) => getComputedStyle(e).animationName), 'none');
    assert.equal(await page.$eval('#updateProgressFill', (e) => getComputedStyle(e).transitionDuration), '0s');
    await page.close();
  });
});
