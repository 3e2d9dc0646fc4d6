// Everything we ship must run on Chromium 102, the engine inside the browser, while these
// tests run on a newer Chromium: the check below fails on any newer JS or CSS feature.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { checkFile, shippedFiles } from '../lib/compat.mjs';
import { RESOURCES, FIXTURES } from '../lib/fixture-server.mjs';

const fixture = (name) => path.join(FIXTURES, 'compat', name);
const rules = (found) => found.map((f) => f.what.split(':')[0]);
// Two rules can report the same use (a built-in is both a new edition's and a missing API).
const lines = (found) => [...new Set(found.map((f) => f.where))];

describe('Chromium 102 check', () => {
  it('every shipped script, style sheet and page uses only what Chromium 102 has', async () => {
    const files = shippedFiles(RESOURCES);
    for (const must of ['chrome.js', 'chrome.css', 'hud.css', 'content_init.js', 'newtab.html', 'settings.html', 'history.html']) {
      assert.ok(files.some((f) => f.endsWith('/' + must)), must);
    }
    const found = [];
    for (const f of files) found.push(...(await checkFile(f)));
    assert.deepEqual(found, [], found.map((f) => `${f.where} ${f.what}`).join('\n'));
  });

  it('catches newer built-ins and Web APIs, one per line', async () => {
    const found = await checkFile(fixture('newer.js'));
    assert.deepEqual(lines(found), ['newer.js:2', 'newer.js:3', 'newer.js:4', 'newer.js:5'], JSON.stringify(found));
    assert.ok(rules(found).includes('es-x/no-array-prototype-tosorted'), JSON.stringify(found));
  });

  it('catches newer syntax, which the parser of that edition rejects', async () => {
    const found = await checkFile(fixture('newer-syntax.js'));
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.equal(found[0].where, 'newer-syntax.js:1');
  });

  it('lets through what 102 already has from later editions (findLast, structuredClone, at, class blocks)', async () => {
    assert.deepEqual(await checkFile(fixture('shipped.js')), []);
  });

  it('catches CSS nesting and :has()', async () => {
    const found = await checkFile(fixture('newer.css'));
    const features = found.map((f) => f.what.split(':')[0]);
    assert.ok(features.includes('css-nesting'), JSON.stringify(found));
    assert.ok(features.includes('css-has'), JSON.stringify(found));
  });

  it('reads the inline styles and scripts of a page, not its JSON islands, with page line numbers', async () => {
    const found = await checkFile(fixture('page.html'));
    assert.deepEqual(lines(found), ['page.html:5', 'page.html:10'], JSON.stringify(found));
    assert.match(found[0].what, /^css-has/);
  });
});
