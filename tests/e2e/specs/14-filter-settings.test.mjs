// The settings page's filter lists on the real browser: a rule typed into "Saját szabályok"
// and saved is kept in the profile and blocks a request that went through before it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { withVelko, post, click } from '../lib/velko.mjs';
import { startServer, page } from '../lib/server.mjs';

const server = await startServer({
  '/oldal': page('Oldal', `<h1>Oldal</h1><script>window.results = {};
    fetch('http://meres.example/pixel?x=1').then(() => results.fetch = 'ok', () => results.fetch = 'blocked');</script>`),
  '/pixel': { type: 'text/plain', body: 'ok', headers: { 'access-control-allow-origin': '*' } },
});
after(() => server.close());

const hostMap = { 'meres.example': server.port };
const PAGE = server.url('/oldal');
const hits = () => server.requests.filter((r) => r.host?.startsWith('meres.example')).length;

test('a rule saved on the settings page blocks what it names', async () => {
  await withVelko('filter-settings', { settings: { homepage: PAGE }, hostMap }, async (v) => {
    const first = await v.content(PAGE);
    await first.waitFor('window.results && results.fetch');
    assert.equal(await first.eval('results.fetch'), 'ok');
    assert.equal(hits(), 1);

    const chrome = await v.chrome();
    await post(chrome, 'nav.go', { input: 'velko://localhost/settings/' });
    const settings = await v.content((u) => u.startsWith('velko://localhost/settings'));
    assert.equal(await settings.eval(`document.querySelectorAll('#filterLists .filter-row').length`), 0,
      'the test profile follows no list');
    await settings.eval(`document.getElementById('userRules').scrollIntoView({ block: 'center' })`);
    await click(settings, '#userRules');
    await settings.send('Input.insertText', { text: '! saját\n||meres.example^' });
    await click(settings, '#userRulesSaveBtn');
    await settings.waitFor(`document.getElementById('userRulesStatus').textContent.startsWith('Mentve')`,
      { what: 'the page told it was saved' });
    v.screenshot('filter-settings-saved');
    assert.equal(readFileSync(join(v.dirs.config, 'user_filters.txt'), 'utf8'), '! saját\n||meres.example^');
    await v.waitForLog(/Szűrőmotor újraépítve/, 30000);

    await post(chrome, 'nav.go', { input: PAGE });
    const again = await v.content(PAGE);
    await again.waitFor('window.results && results.fetch');
    assert.equal(await again.eval('results.fetch'), 'blocked');
    assert.equal(hits(), 1, 'no further request reached the named host');
  });
});
