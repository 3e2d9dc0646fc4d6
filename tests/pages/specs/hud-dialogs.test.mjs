// The page dialogs the HUD draws over the active tab's content: texts, buttons, the
// silencing offer, the keyboard, and the look in both themes.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, screenshotPath } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const showMsg = (payload) => ({ type: 'dialog.show', payload: { id: 7, kind: 'alert', site: '127.0.0.1',
  message: 'Helló!', offer_suppress: false, ...payload } });

async function state(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const vis = (id) => !$(id).hidden;
    return {
      open: vis('pageDialogLayer'),
      title: $('pageDialogTitle').textContent,
      message: $('pageDialogMessage').textContent,
      note: vis('pageDialogNote') ? $('pageDialogNote').textContent : null,
      suppress: vis('pageDialogSuppress'),
      ok: $('pageDialogOk').textContent,
      cancel: vis('pageDialogCancel') ? $('pageDialogCancel').textContent : null,
      focused: document.activeElement && document.activeElement.id,
      badge: getComputedStyle($('versionBadge')).visibility,
    };
  });
}

async function answers(page) {
  return (await posted(page)).filter((m) => m.type === 'dialog.answer').map((m) => m.payload);
}

describe('HUD page dialogs', () => {
  test('an alert names the site, shows the page text as text and answers with OK', async () => {
    const page = await fx.open('/hud');
    await clearMessages(page);
    await recv(page, showMsg({ message: '<img src=x onerror="window.hacked=1">\nmásodik sor' }));
    assert.deepEqual(await state(page), {
      open: true, title: 'A(z) 127.0.0.1 oldal üzenete', message: '<img src=x onerror="window.hacked=1">\nmásodik sor',
      note: null, suppress: false, ok: 'OK', cancel: null, focused: 'pageDialogOk', badge: 'hidden',
    });
    assert.equal(await page.evaluate(() => document.querySelectorAll('#pageDialog img').length), 0);
    await page.click('#pageDialogOk');
    assert.deepEqual(await answers(page), [{ id: 7, accepted: true, suppress: false }]);
    assert.equal((await state(page)).open, false);
    assert.equal((await state(page)).badge, 'visible');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('confirm and prompt carry the note of the answer given; silencing is offered when asked', async () => {
    const page = await fx.open('/hud');
    for (const [kind, note] of [['confirm', /„Mégse” választ adta/], ['prompt', /szöveget kért/]]) {
      await clearMessages(page);
      await recv(page, showMsg({ id: 8, kind, offer_suppress: true }));
      const s = await state(page);
      assert.match(s.note, note);
      assert.equal(s.suppress, true);
      assert.equal(await page.$eval('#pageDialogSuppress', (e) => e.textContent),
        'Ne jelenjen meg több párbeszédablak ezen az oldalon');
      assert.equal(await page.$eval('#pageDialogSuppressBox', (e) => e.checked), false, 'unchecked each time');
      await page.click('#pageDialogSuppressBox');
      await page.keyboard.press('Escape');
      assert.deepEqual(await answers(page), [{ id: 8, accepted: true, suppress: true }]);
    }
    await page.close();
  });

  test('a waiting confirm and prompt ask OK or Mégse; the prompt sends its text, Enter and Escape answer', async () => {
    const page = await fx.open('/hud');
    await clearMessages(page);
    await recv(page, showMsg({ id: 30, kind: 'confirm', message: 'Biztos?', waits: true, offer_suppress: true }));
    let s = await state(page);
    assert.deepEqual([s.note, s.ok, s.cancel, s.suppress, s.focused], [null, 'OK', 'Mégse', true, 'pageDialogOk']);
    assert.equal(await page.$eval('#pageDialogInput', (e) => e.hidden), true);
    await page.keyboard.press('Escape');
    await recv(page, showMsg({ id: 31, kind: 'prompt', message: 'Neved?', value: 'alap', waits: true }));
    s = await state(page);
    assert.deepEqual([s.note, s.cancel, s.focused], [null, 'Mégse', 'pageDialogInput']);
    assert.equal(await page.$eval('#pageDialogInput', (e) => e.value), 'alap');
    await page.keyboard.type('Éva');  // replaces the selected default
    await page.keyboard.press('Enter');
    await recv(page, showMsg({ id: 32, kind: 'prompt', message: 'Korod?', value: '', waits: true }));
    assert.equal(await page.$eval('#pageDialogInput', (e) => e.value), '', 'the field starts over');
    await page.click('#pageDialogCancel');
    await recv(page, showMsg({ id: 33, kind: 'alert', message: 'Kész', waits: true }));
    s = await state(page);
    assert.deepEqual([s.note, s.cancel], [null, null], 'an alert has OK alone');
    await page.keyboard.press('Escape');
    assert.deepEqual(await answers(page), [
      { id: 30, accepted: false, suppress: false },
      { id: 31, accepted: true, suppress: false, text: 'Éva' },
      { id: 32, accepted: false, suppress: false },
      { id: 33, accepted: true, suppress: false },
    ]);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('the not-responding question: wait or close, Escape waits; dialog.hide takes it away', async () => {
    const page = await fx.open('/hud');
    await clearMessages(page);
    await recv(page, showMsg({ id: 9, kind: 'unresponsive', site: 'lassu.example', message: '', offer_suppress: true }));
    const s = await state(page);
    assert.equal(s.title, 'Az oldal nem válaszol');
    assert.match(s.message, /^A\(z\) lassu\.example oldal nem válaszol\./);
    assert.equal(s.suppress, false, 'never offered for the browser\'s own question');
    assert.equal(s.ok, 'Lap bezárása');
    assert.equal(s.cancel, 'Várakozás');
    assert.equal(s.focused, 'pageDialogCancel', 'the safe choice has the focus');
    await page.keyboard.press('Escape');
    await recv(page, showMsg({ id: 10, kind: 'unresponsive' }));
    await page.click('#pageDialogOk');
    assert.deepEqual(await answers(page), [{ id: 9, accepted: false, suppress: false },
      { id: 10, accepted: true, suppress: false }]);
    await recv(page, showMsg({ id: 11, kind: 'nonsense' }));
    assert.equal((await state(page)).title, 'A(z) 127.0.0.1 oldal üzenete', 'an unknown kind shows as an alert');
    await recv(page, { type: 'dialog.hide' });
    assert.equal((await state(page)).open, false);
    await page.keyboard.press('Escape');
    assert.equal((await answers(page)).length, 2, 'no answer without a dialog');
    await page.close();
  });

  test('the leave-page question names the site; Maradás has the focus and Escape stays', async () => {
    const page = await fx.open('/hud');
    await clearMessages(page);
    await recv(page, showMsg({ id: 40, kind: 'leave', site: 'iras.example', message: 'az oldal szövege', waits: true,
      offer_suppress: true }));
    const s = await state(page);
    assert.deepEqual(s, {
      open: true, title: 'Elhagyja az oldalt?',
      message: 'A(z) iras.example oldal figyelmeztet: az oldalon végzett módosítások elveszhetnek, ha elhagyja.',
      note: null, suppress: false, ok: 'Elhagyás', cancel: 'Maradás', focused: 'pageDialogCancel', badge: 'hidden',
    });
    await page.keyboard.press('Escape');
    await recv(page, showMsg({ id: 41, kind: 'leave', site: 'iras.example', waits: true }));
    await page.keyboard.press('Enter');
    await recv(page, showMsg({ id: 42, kind: 'leave', site: 'iras.example', waits: true }));
    await page.click('#pageDialogOk');
    assert.deepEqual(await answers(page), [{ id: 40, accepted: false, suppress: false },
      { id: 41, accepted: false, suppress: false }, { id: 42, accepted: true, suppress: false }]);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screenshots, ${theme}`, async () => {
      const page = await fx.open('/hud', { colorScheme: theme, reducedMotion: 'reduce', viewport: { width: 1200, height: 690 } });
      // A page behind the transparent HUD, as the tab's content would be.
      await page.evaluate((dark) => {
        const back = document.createElement('div');
        back.style.cssText = `position:fixed;inset:0;z-index:-1;padding:40px 120px;font:16px/1.6 serif;` +
          `background:${dark ? '#1f2023' : '#fff'};color:${dark ? '#ddd' : '#222'}`;
        back.innerHTML = '<h1>Egy cikk címe</h1>' + '<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(12) + '</p>';
        document.body.appendChild(back);
      }, theme === 'dark');
      await recv(page, showMsg({ message: 'A rendelését rögzítettük. Köszönjük, hogy nálunk vásárolt!', offer_suppress: true }));
      await page.screenshot({ path: screenshotPath(`hud-dialog-alert-${theme}`) });
      await recv(page, showMsg({ id: 13, kind: 'prompt', message: 'Milyen néven mentsük a listát?', value: 'Bevásárlás',
        waits: true, offer_suppress: true }));
      await page.screenshot({ path: screenshotPath(`hud-dialog-prompt-${theme}`) });
      await recv(page, showMsg({ id: 14, kind: 'confirm', message: 'Biztosan törli a kosár tartalmát?', waits: true }));
      await page.screenshot({ path: screenshotPath(`hud-dialog-confirm-${theme}`) });
      await recv(page, showMsg({ id: 12, kind: 'unresponsive', site: '127.0.0.1' }));
      await page.screenshot({ path: screenshotPath(`hud-dialog-unresponsive-${theme}`) });
      await recv(page, showMsg({ id: 15, kind: 'leave', site: 'iras.example', waits: true }));
      await page.screenshot({ path: screenshotPath(`hud-dialog-leave-${theme}`) });
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    });
  }
});

describe('HUD: the question to restore the previous session', () => {
  const question = 'Az előző munkamenet nem zárult le rendesen. Visszaállítás?';

  test('titled and labelled as the browser\'s own question; Escape and Nem decline, Visszaállítás accepts', async () => {
    const page = await fx.open('/hud');
    await clearMessages(page);
    await recv(page, showMsg({ id: 20, kind: 'restore', site: '', message: question, offer_suppress: true }));
    assert.deepEqual(await state(page), {
      open: true, title: 'Munkamenet visszaállítása', message: question, note: null,
      suppress: false, ok: 'Visszaállítás', cancel: 'Nem', focused: 'pageDialogOk', badge: 'hidden',
    });
    await page.keyboard.press('Escape');
    await recv(page, showMsg({ id: 21, kind: 'restore', site: '', message: question }));
    await page.click('#pageDialogCancel');
    await recv(page, showMsg({ id: 22, kind: 'restore', site: '', message: question }));
    await page.keyboard.press('Enter');
    assert.deepEqual(await answers(page), [{ id: 20, accepted: false, suppress: false },
      { id: 21, accepted: false, suppress: false }, { id: 22, accepted: true, suppress: false }]);
    // The next page dialog is a plain notice again.
    await recv(page, showMsg({ id: 23 }));
    const s = await state(page);
    assert.deepEqual([s.title, s.ok, s.cancel], ['A(z) 127.0.0.1 oldal üzenete', 'OK', null]);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screenshot, ${theme}`, async () => {
      const page = await fx.open('/hud', { colorScheme: theme, reducedMotion: 'reduce', viewport: { width: 1200, height: 690 } });
      await recv(page, showMsg({ id: 24, kind: 'restore', site: '', message: question }));
      await page.screenshot({ path: screenshotPath(`hud-dialog-restore-${theme}`) });
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    });
  }
});
