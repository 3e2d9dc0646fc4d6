// The HUD's page dialogs as the specs read them: finding the HUD view, what its dialog
// shows, waiting for one, and whether the chrome still answers meanwhile.
import assert from 'node:assert/strict';
import { sleep } from './velko.mjs';

export async function hudView(v) {
  const hud = await v.view((url) => url.startsWith('velko://hud'), { what: 'HUD view' });
  await hud.waitFor(`!!document.getElementById('pageDialogLayer')`, { what: 'HUD page' });
  return hud;
}

// What the HUD's dialog shows: null when none is on it. A part that is hidden reads null.
export function shown(hud) {
  return hud.eval(`(() => {
    const layer = document.getElementById('pageDialogLayer');
    if (layer.hidden) return null;
    const vis = (id) => !document.getElementById(id).hidden;
    return { title: document.getElementById('pageDialogTitle').textContent,
      message: document.getElementById('pageDialogMessage').textContent,
      note: vis('pageDialogNote') ? document.getElementById('pageDialogNote').textContent : null,
      suppress: vis('pageDialogSuppress'), cancel: vis('pageDialogCancel') ? document.getElementById('pageDialogCancel').textContent : null,
      input: vis('pageDialogInput') ? document.getElementById('pageDialogInput').value : null,
      ok: document.getElementById('pageDialogOk').textContent, width: innerWidth, height: innerHeight,
      focused: document.activeElement && document.activeElement.id };
  })()`);
}

export async function waitShown(hud, pred = (d) => !!d, what = 'a dialog on the HUD', timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await shown(hud);
    if (pred(last)) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// The chrome answers within two seconds.
export async function chromeAnswers(chrome) {
  const t0 = Date.now();
  const r = await Promise.race([chrome.eval('1 + 1'), sleep(2000).then(() => 'no answer')]);
  assert.equal(r, 2, `the chrome answered in ${Date.now() - t0} ms`);
}
