// The sign-in question the HUD draws over the tab: its texts for a server and a proxy,
// the fields, Enter and Escape, the refused-answer note, and the look in both themes.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pageFixture, recv, posted, clearMessages, screenshotPath } from '../lib/browser.mjs';

let fx;
before(async () => { fx = await pageFixture(); });
after(async () => { await fx.close(); });

const ask = (payload) => ({ type: 'dialog.show', payload: { id: 30, kind: 'signin', site: '127.0.0.1:8080',
  message: 'VELKO teszt', offer_suppress: false, retry: false, ...payload } });

async function state(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const vis = (id) => !$(id).hidden;
    return {
      open: vis('pageDialogLayer'),
      title: $('pageDialogTitle').textContent,
      message: $('pageDialogMessage').textContent,
      note: vis('pageDialogNote') ? $('pageDialogNote').textContent : null,
      form: vis('signInForm'),
      refused: vis('signInError'),
      suppress: vis('pageDialogSuppress'),
      ok: $('pageDialogOk').textContent,
      cancel: vis('pageDialogCancel') ? $('pageDialogCancel').textContent : null,
      focused: document.activeElement && document.activeElement.id,
      user: $('signInUser').value,
      password: $('signInPassword').value,
      passwordType: $('signInPassword').type,
    };
  });
}

async function answers(page) {
  return (await posted(page)).filter((m) => m.type === 'signin.submit' || m.type === 'dialog.answer');
}

describe('HUD sign-in', () => {
  test('asks for a server\'s user name and password with its realm; OK sends them, the form forgets them', async () => {
    const page = await fx.open('/hud');
    await clearMessages(page);
    await recv(page, ask({}));
    assert.deepEqual(await state(page), {
      open: true, title: 'Bejelentkezés', message: 'A(z) 127.0.0.1:8080 felhasználónevet és jelszót kér.',
      note: 'Terület: „VELKO teszt”', form: true, refused: false, suppress: false, ok: 'Bejelentkezés',
      cancel: 'Mégse', focused: 'signInUser', user: '', password: '', passwordType: 'password',
    });
    await page.keyboard.type('anna');
    await page.click('#signInPassword');
    await page.keyboard.type('tit<k>os');
    await page.click('#pageDialogOk');
    assert.deepEqual(await answers(page), [{ type: 'signin.submit', payload: { id: 30, user: 'anna', password: 'tit<k>os' } }]);
    const after = await state(page);
    assert.equal(after.open, false);
    assert.deepEqual([after.user, after.password], ['', '']);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test('Enter sends, Escape cancels; a refused answer is said; a proxy is named as one', async () => {
    const page = await fx.open('/hud');
    await clearMessages(page);
    await recv(page, ask({ id: 31, retry: true, message: '' }));
    let s = await state(page);
    assert.equal(s.refused, true);
    assert.equal(await page.$eval('#signInError', (e) => e.textContent), 'A felhasználónév vagy a jelszó hibás. Próbálja újra.');
    assert.equal(s.note, null, 'no realm, no note');
    await page.keyboard.type('béla');
    await page.keyboard.press('Tab');
    await page.keyboard.type('x');
    await page.keyboard.press('Enter');
    await recv(page, ask({ id: 32, kind: 'proxy_signin', site: 'proxy.example:3128', message: 'Céges proxy' }));
    s = await state(page);
    assert.equal(s.title, 'Bejelentkezés a proxyhoz');
    assert.equal(s.message, 'A(z) proxy.example:3128 proxykiszolgáló felhasználónevet és jelszót kér.');
    assert.equal(s.refused, false);
    assert.deepEqual([s.user, s.password], ['', ''], 'nothing of the last answer is left');
    await page.keyboard.type('p');
    await page.keyboard.press('Escape');
    assert.deepEqual(await answers(page), [
      { type: 'signin.submit', payload: { id: 31, user: 'béla', password: 'x' } },
      { type: 'dialog.answer', payload: { id: 32, accepted: false, suppress: false } },
    ]);
    // The next page dialog has no fields.
    await recv(page, ask({ id: 33, kind: 'alert', message: 'szia' }));
    s = await state(page);
    assert.deepEqual([s.form, s.title, s.ok], [false, 'A(z) 127.0.0.1:8080 oldal üzenete', 'OK']);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  for (const theme of ['dark', 'light']) {
    test(`screenshots, ${theme}`, async () => {
      const page = await fx.open('/hud', { colorScheme: theme, reducedMotion: 'reduce', viewport: { width: 1200, height: 690 } });
      await page.evaluate((dark) => {
        const back = document.createElement('div');
        back.style.cssText = `position:fixed;inset:0;z-index:-1;padding:40px 120px;font:16px/1.6 serif;` +
          `background:${dark ? '#1f2023' : '#fff'};color:${dark ? '#ddd' : '#222'}`;
        back.innerHTML = '<h1>401 Authorization Required</h1>';
        document.body.appendChild(back);
      }, theme === 'dark');
      await recv(page, ask({}));
      await page.keyboard.type('anna');
      await page.screenshot({ path: screenshotPath(`hud-sign-in-${theme}`) });
      await recv(page, ask({ id: 34, retry: true }));
      await page.screenshot({ path: screenshotPath(`hud-sign-in-refused-${theme}`) });
      assert.deepEqual(page.pageErrors, []);
      await page.close();
    });
  }
});
