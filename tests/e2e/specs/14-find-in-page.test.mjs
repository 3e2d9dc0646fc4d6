// Find in page: Ctrl+F in the page opens the bar under the address box, the count follows
// Enter, Shift+Enter, F3 and Shift+F3, matching ignores case, and a navigation closes the bar.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { withVelko, post, pressKey, sleep } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const words = ['alma', 'Alma', 'ALMA', 'almafa', 'körte', 'alma'];
const server = await startServer({
  '/find': page('Keresés', words.map((w, i) => `<p id="p${i}">${w}</p>`).join('\n') +
    '<div style="height:3000px"></div><p id="last">alma a lap alján</p>'),
  '/other': page('Másik', '<p>alma</p>'),
});
after(() => server.close());

async function waitCount(chrome, text) {
  try {
    await chrome.waitFor(`document.getElementById('findCount').textContent === ${JSON.stringify(text)}`, { what: `count ${text}` });
  } catch (e) {
    e.message += ` (the bar shows ${JSON.stringify(await chrome.eval(`document.getElementById('findCount').textContent`))})`;
    throw e;
  }
}

test('Ctrl+F, typing, Enter / Shift+Enter / F3 / Shift+F3 walk the matches; navigation closes the bar', async () => {
  await withVelko('find-in-page', { settings: { homepage: server.url('/find') } }, async (v) => {
    const content = await v.content(server.url('/find'));
    const chrome = await v.chrome();
    const heightBefore = await content.eval('window.innerHeight');
    await pressKey(content, 'f', 'KeyF', 70, '', 2);  // Ctrl+F with the focus in the page
    await chrome.waitFor(`!document.getElementById('findBar').hidden && document.activeElement.id === 'findInput'`,
      { what: 'the find bar with the focus in its box' });
    await content.waitFor(`window.innerHeight === ${heightBefore - 36}`, { what: 'the page 36 px shorter' });
    assert.equal(await chrome.eval('window.innerHeight'), 112 + 36, 'the chrome view grew by the bar');

    await chrome.send('Input.insertText', { text: 'alma' });
    // "alma" four times alone, once in "almafa", once at the foot: case does not matter.
    await waitCount(chrome, '1 / 6');
    await pressKey(chrome, 'Enter', 'Enter', 13, '\r');
    await waitCount(chrome, '2 / 6');
    await pressKey(chrome, 'Enter', 'Enter', 13, '\r', 8);  // Shift+Enter
    await waitCount(chrome, '1 / 6');
    await pressKey(chrome, 'Enter', 'Enter', 13, '\r', 8);  // wraps round to the last
    await waitCount(chrome, '6 / 6');
    await content.waitFor('window.scrollY > 1000', { what: 'the page scrolled to the last match' });
    await pressKey(content, 'F3', 'F3', 114);  // F3 in the page: wraps to the first
    await waitCount(chrome, '1 / 6');
    await pressKey(content, 'F3', 'F3', 114, '', 8);  // Shift+F3
    await waitCount(chrome, '6 / 6');
    await sleep(300);
    v.screenshot('find-bar');

    // No match: 0 / 0, shown as such.
    await chrome.eval(`(() => { const i = document.getElementById('findInput'); i.focus(); i.select(); })()`);
    await chrome.send('Input.insertText', { text: 'szilva' });
    await waitCount(chrome, '0 / 0');
    assert.ok(await chrome.eval(`document.getElementById('findBar').classList.contains('find-none')`));

    // Escape closes the bar and gives the page its height back.
    await pressKey(chrome, 'Escape', 'Escape', 27);
    await chrome.waitFor(`document.getElementById('findBar').hidden`, { what: 'the bar closed' });
    await content.waitFor(`window.innerHeight === ${heightBefore}`, { what: 'the page its full height again' });

    // Reopened, it offers the last text; a navigation closes it.
    await pressKey(content, 'f', 'KeyF', 70, '', 2);
    await chrome.waitFor(`!document.getElementById('findBar').hidden`, { what: 'the bar again' });
    assert.equal(await chrome.eval(`document.getElementById('findInput').value`), 'szilva');
    await post(chrome, 'nav.go', { input: server.url('/other') });
    await v.content(server.url('/other'));
    await chrome.waitFor(`document.getElementById('findBar').hidden`, { what: 'the bar closed by the navigation' });
  });
});

test('find works on an internal page', async () => {
  await withVelko('find-internal', { settings: { homepage: 'velko://localhost/settings/' } }, async (v) => {
    const settings = await v.content((u) => u.startsWith('velko://localhost/settings'));
    const chrome = await v.chrome();
    const expected = await settings.eval(`(document.body.innerText.match(/beállítás/gi) || []).length`);
    assert.ok(expected > 0);
    await pressKey(settings, 'f', 'KeyF', 70, '', 2);
    await chrome.waitFor(`document.activeElement.id === 'findInput'`, { what: 'the find box' });
    await chrome.send('Input.insertText', { text: 'beállítás' });
    await chrome.waitFor(`/^1 \\/ [1-9][0-9]*$/.test(document.getElementById('findCount').textContent)`,
      { what: 'a count on the settings page' });
  });
});
