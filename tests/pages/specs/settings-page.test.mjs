import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, IPC_STUB, messages, clearMessages, recv, shot } from '../lib/browser.mjs';
import { internalPageTemplate, fill, island, startServer, FAVICON_DATA_URI, sleep } from '../lib/fixture-server.mjs';

const TEMPLATE = internalPageTemplate('settings.html');
const NEW_TAB = 'velko://localhost/newtab/';

const RECORD = {
  version: 1,
  homepage: 'https://start.example.hu/',
  search_template: 'https://www.bing.com/search?q={query}',
  theme: 'dark',
  tab_sleep_after_secs: 600,
  battery_saver_auto: false,
  blocker_enabled: true,
  block_all_cookies: true,
  devtools_enabled: false,
  shortcut_prune_days: 30,
  bookmark_bar_enabled: false,
  downloads_directory: 'C:\\Users\\Anna\\Letöltések',
  hardware_acceleration_enabled: true,
  disable_background_tab_sleep: true,
  reader_side_button_enabled: false,
};

// Filled as the shell fills it: the theme attribute from the record's theme, and the
// folder downloads go to while the setting is empty.
// The filter lists as the shell serves them: the "filters.update" message.
const LISTS = {
  lists: [
    { url: 'https://easylist.to/easylist/easylist.txt', enabled: true, rules: 71234, updated_at: 1765971000, error: '' },
    { url: 'https://easylist.to/easylist/easyprivacy.txt', enabled: false, rules: 0, updated_at: 0, error: '' },
    { url: 'https://lists.example.hu/magyar.txt', enabled: true, rules: 812, updated_at: 1765800000,
      error: 'HTTP 404' },
  ],
  user_rules: '||hirdetes.example^\n',
  error: null,
};
function page(record, newTabUrl = NEW_TAB, downloadsInUse = '/home/anna/Letöltések', shieldSites = [],
  filterLists = LISTS, sitePermissions = []) {
  const theme = record && typeof record === 'object' ? record.theme : undefined;
  return fill(TEMPLATE, {
    __VELKO_SETTINGS_JSON__: typeof record === 'string' ? record : island(record),
    __VELKO_FAVICON_DATA_URI__: FAVICON_DATA_URI,
    __VELKO_NEWTAB_URL_VAL__: newTabUrl,
    __VELKO_HTML_ATTR__: theme === 'light' || theme === 'dark' ? ` data-theme="${theme}"` : '',
    __VELKO_DOWNLOADS_DEFAULT_JSON__: island(downloadsInUse),
    __VELKO_SHIELD_SITES_JSON__: typeof shieldSites === 'string' ? shieldSites : island(shieldSites),
    __VELKO_FILTER_LISTS_JSON__: typeof filterLists === 'string' ? filterLists
      : island({ type: 'filters.update', payload: filterLists }),
    __VELKO_SITE_PERMISSIONS_JSON__: typeof sitePermissions === 'string' ? sitePermissions : island(sitePermissions),
  });
}

const SWITCHES = [
  'bookmark_bar_enabled', 'reader_side_button_enabled', 'battery_saver_auto', 'hardware_acceleration_enabled',
  'disable_background_tab_sleep', 'blocker_enabled', 'block_all_cookies', 'devtools_enabled',
];

describe('settings page', () => {
  let browser;
  let server;
  let n = 0;
  before(async () => {
    browser = await launch();
    server = await startServer();
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  it('keeps its frame: placeholders, policy, title and icon', () => {
    const count = (needle) => TEMPLATE.split(needle).length - 1;
    assert.equal(count('__VELKO_SETTINGS_JSON__'), 1);
    assert.equal(count('__VELKO_FAVICON_DATA_URI__'), 1);
    assert.equal(count('__VELKO_NEWTAB_URL_VAL__'), 1);
    assert.equal(count('__VELKO_DOWNLOADS_DEFAULT_JSON__'), 1);
    assert.equal(count('__VELKO_SHIELD_SITES_JSON__'), 1);
    assert.equal(count('__VELKO_FILTER_LISTS_JSON__'), 1);
    assert.match(TEMPLATE, /<script id="velko-filter-lists" type="application\/json">__VELKO_FILTER_LISTS_JSON__<\/script>/);
    assert.equal(count('__VELKO_SITE_PERMISSIONS_JSON__'), 1);
    assert.match(TEMPLATE, /<script id="velko-site-permissions" type="application\/json">__VELKO_SITE_PERMISSIONS_JSON__<\/script>/);
    assert.match(TEMPLATE, /<script id="velko-shield-sites" type="application\/json">__VELKO_SHIELD_SITES_JSON__<\/script>/);
    assert.match(TEMPLATE, /<html lang="hu"__VELKO_HTML_ATTR__>/);
    assert.match(TEMPLATE, /<script id="velko-downloads-default" type="application\/json">__VELKO_DOWNLOADS_DEFAULT_JSON__<\/script>/);
    assert.match(TEMPLATE, /<title>VELKO — Beállítások<\/title>/);
    assert.match(TEMPLATE, /<script>window.__VELKO_NEW_TAB_URL__ = "__VELKO_NEWTAB_URL_VAL__";<\/script>\n[\s\S]*<body>/);
    assert.match(TEMPLATE, /<script id="velko-settings-data" type="application\/json">__VELKO_SETTINGS_JSON__<\/script>/);
    assert.match(TEMPLATE, /http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data: velko: https: http:;"/);
    assert.doesNotMatch(TEMPLATE, /innerHTML|insertAdjacentHTML|document\.write/);
  });

  async function open(record, { newTabUrl = NEW_TAB, colorScheme = 'dark', downloadsInUse, shieldSites, filterLists, sitePermissions } = {}) {
    const p = await browser.context.newPage();
    await p.emulateMedia({ colorScheme, reducedMotion: 'reduce' });
    await p.addInitScript(IPC_STUB);
    p.console = [];
    p.on('console', (m) => p.console.push(m.text()));
    const errors = [];
    p.on('pageerror', (e) => errors.push(e));
    await p.goto(server.set(`/settings/${n++}`, page(record, newTabUrl, downloadsInUse, shieldSites, filterLists, sitePermissions)));
    p.errors = errors;
    return p;
  }

  async function state(p) {
    return p.evaluate((ids) => {
      const out = {};
      for (const id of ids) out[id] = document.getElementById(id).checked;
      for (const id of ['homepage', 'downloads_directory', 'tab_sleep_after_secs', 'shortcut_prune_days', 'search_engine']) out[id] = document.getElementById(id).value;
      const sel = document.getElementById('search_engine');
      out.engineLabel = sel.options[sel.selectedIndex].textContent;
      out.engineCount = sel.options.length;
      out.theme = document.querySelector('#theme button.active').textContent;
      return out;
    }, SWITCHES);
  }

  it('shows the stored record', async () => {
    const p = await open(RECORD);
    assert.deepEqual(await state(p), {
      bookmark_bar_enabled: false, reader_side_button_enabled: false, battery_saver_auto: false, hardware_acceleration_enabled: true,
      disable_background_tab_sleep: true, blocker_enabled: true, block_all_cookies: true, devtools_enabled: false,
      homepage: 'https://start.example.hu/', downloads_directory: 'C:\\Users\\Anna\\Letöltések',
      tab_sleep_after_secs: '600', shortcut_prune_days: '30',
      search_engine: 'https://www.bing.com/search?q={query}', engineLabel: 'Bing', engineCount: 9, theme: 'Sötét',
    });
    assert.equal(await p.title(), 'VELKO — Beállítások');
    await p.close();
  });

  it('falls back to the page-side defaults for an empty or broken record', async () => {
    for (const record of [{}, '', 'nem json', '[1,2]']) {
      const p = await open(record);
      assert.deepEqual(await state(p), {
        bookmark_bar_enabled: true, reader_side_button_enabled: true, battery_saver_auto: true, hardware_acceleration_enabled: true,
        disable_background_tab_sleep: false, blocker_enabled: true, block_all_cookies: true, devtools_enabled: false,
        homepage: '', downloads_directory: '', tab_sleep_after_secs: '300', shortcut_prune_days: '90',
        search_engine: 'https://www.google.com/search?q={query}', engineLabel: 'Google', engineCount: 9, theme: 'Rendszer',
      }, JSON.stringify(record));
      if (record === 'nem json') assert.ok(p.console.some((t) => t.startsWith('VELKO settings: SETTINGS JSON.parse')));
      assert.deepEqual(p.errors, []);
      await p.close();
    }
  });

  it('applies the homepage display rules', async () => {
    const cases = [
      { stored: '', global: NEW_TAB, shown: '' },
      { stored: '   ', global: NEW_TAB, shown: '' },
      { stored: 'velko://localhost/newtab/', global: NEW_TAB, shown: '' },
      { stored: 'velko://localhost/newtab', global: NEW_TAB, shown: '' },
      { stored: 'https://example.org', global: '', shown: '' },
      { stored: 'velko://localhost/settings/', global: NEW_TAB, shown: 'velko://localhost/settings/' },
      { stored: 'https://example.org/', global: NEW_TAB, shown: 'https://example.org/' },
    ];
    for (const c of cases) {
      const p = await open({ ...RECORD, homepage: c.stored }, { newTabUrl: c.global });
      assert.equal(await p.inputValue('#homepage'), c.shown, JSON.stringify(c));
      await p.close();
    }
  });

  it('writes the homepage trimmed, or the new-tab address when blank', async () => {
    const cases = [
      { typed: '  https://sajat.example/  ', global: NEW_TAB, value: 'https://sajat.example/' },
      { typed: '   ', global: 'velko://localhost/newtab/', value: 'velko://localhost/newtab/' },
      { typed: '', global: '', value: 'velko://localhost/newtab/' },
    ];
    for (const c of cases) {
      const p = await open(RECORD, { newTabUrl: c.global });
      await p.fill('#homepage', c.typed);
      await p.locator('#homepage').dispatchEvent('change');
      assert.deepEqual(await messages(p), [{ type: 'settings.write', payload: { key: 'homepage', value: c.value } }]);
      assert.equal(await p.locator('#toast').textContent(), 'Mentve: kezdőlap');
      await p.close();
    }
  });

  it('number fields send only finite, non-negative numbers', async () => {
    const p = await open(RECORD);
    const cases = [
      { id: 'tab_sleep_after_secs', value: '-5', sent: [] },
      { id: 'tab_sleep_after_secs', value: 'abc', sent: [] },
      { id: 'tab_sleep_after_secs', value: '', sent: [] },
      { id: 'tab_sleep_after_secs', value: '1e400', sent: [] },
      { id: 'tab_sleep_after_secs', value: '900', sent: [{ type: 'settings.write', payload: { key: 'tab_sleep_after_secs', value: 900 } }] },
      { id: 'shortcut_prune_days', value: '0', sent: [{ type: 'settings.write', payload: { key: 'shortcut_prune_days', value: 0 } }] },
    ];
    for (const c of cases) {
      await clearMessages(p);
      await p.evaluate(({ id, value }) => {
        const el = document.getElementById(id);
        el.value = value;
        el.dispatchEvent(new Event('change'));
      }, c);
      assert.deepEqual(await messages(p), c.sent, JSON.stringify(c));
    }
    assert.equal(await p.locator('#toast').textContent(), 'Mentve: gyorselérések megőrzése');
    await p.close();
  });

  it('switches, text fields and the engine list send their values with a toast', async () => {
    const p = await open(RECORD);
    // Each toast names the setting as its label does, never by its key.
    const toasts = [];
    await p.click('#bookmark_bar_enabled');
    toasts.push(await p.locator('#toast').textContent());
    await p.click('#battery_saver_auto');
    toasts.push(await p.locator('#toast').textContent());
    await p.click('#disable_background_tab_sleep');
    toasts.push(await p.locator('#toast').textContent());
    await p.fill('#downloads_directory', ' D:\\Le ');
    await p.press('#downloads_directory', 'Tab');  // leaving the field commits it, once
    toasts.push(await p.locator('#toast').textContent());
    await p.click('#reader_side_button_enabled');
    toasts.push(await p.locator('#toast').textContent());
    await p.click('#hardware_acceleration_enabled');
    toasts.push(await p.locator('#toast').textContent());
    assert.deepEqual(toasts, [
      'Mentve: könyvjelzősáv', 'Mentve: automatikus energiatakarékosság', 'Mentve: háttérlapok ébren tartása',
      'Mentve: letöltések mappája', 'Mentve: olvasó nézet gomb', 'Mentve: hardveres gyorsítás',
    ]);
    await p.selectOption('#search_engine', { label: 'DuckDuckGo' });
    assert.equal(await p.locator('#toast').textContent(), 'Mentve: keresőmotor');
    assert.equal(await p.locator('#toast.show').count(), 1);
    assert.deepEqual(await messages(p), [
      { type: 'settings.write', payload: { key: 'bookmark_bar_enabled', value: true } },
      { type: 'settings.write', payload: { key: 'battery_saver_auto', value: true } },
      { type: 'settings.write', payload: { key: 'disable_background_tab_sleep', value: false } },
      { type: 'settings.write', payload: { key: 'downloads_directory', value: ' D:\\Le ' } },
      { type: 'settings.write', payload: { key: 'reader_side_button_enabled', value: true } },
      { type: 'settings.write', payload: { key: 'hardware_acceleration_enabled', value: false } },
      { type: 'settings.write', payload: { key: 'search_template', value: 'https://duckduckgo.com/?q={query}' } },
    ]);
    await p.waitForSelector('#toast.show', { state: 'detached', timeout: 3000 }).catch(() => {});
    assert.equal(await p.locator('#toast.show').count(), 0);
    await p.close();
  });

  it('offers a stored custom template as "Egyéni sablon"', async () => {
    const p = await open({ ...RECORD, search_template: 'https://kereso.example/?s={query}' });
    const st = await state(p);
    assert.equal(st.engineLabel, 'Egyéni sablon');
    assert.equal(st.search_engine, 'https://kereso.example/?s={query}');
    assert.equal(st.engineCount, 10);
    await p.close();
  });

  it('privacy switches are live: each writes its setting, and nothing covers them', async () => {
    const p = await open({ ...RECORD, devtools_enabled: false });
    assert.equal(await p.locator('#privacyOverlay').count(), 0);
    assert.doesNotMatch(await p.content(), /Hamarosan/);
    const toasts = [];
    for (const id of ['blocker_enabled', 'block_all_cookies', 'devtools_enabled']) {
      assert.equal(await p.locator('#' + id).isDisabled(), false, id);
      await p.locator('#' + id).scrollIntoViewIfNeeded();
      const box = await p.locator('#' + id).boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      assert.equal(await p.evaluate(([px, py]) => document.elementFromPoint(px, py).id, [x, y]), id, id + ' is on top');
      await p.mouse.click(x, y);
      toasts.push(await p.locator('#toast').textContent());
    }
    assert.deepEqual(await messages(p), [
      { type: 'settings.write', payload: { key: 'blocker_enabled', value: false } },
      { type: 'settings.write', payload: { key: 'block_all_cookies', value: false } },
      { type: 'settings.write', payload: { key: 'devtools_enabled', value: true } },
    ]);
    assert.deepEqual(toasts, ['Mentve: hirdetés- és követőblokkoló', 'Mentve: összes süti tiltása', 'Mentve: fejlesztői eszközök']);
    await p.close();
  });

  it('lists the sites where protection is off, each with a way to turn it back on', async () => {
    const p = await open(RECORD, { shieldSites: ['hirek.example', 'blog.example.co.uk', '<b>x</b>'] });
    const names = () => p.$$eval('#shieldSites .site-name', (els) => els.map((e) => e.textContent));
    assert.deepEqual(await names(), ['hirek.example', 'blog.example.co.uk', '<b>x</b>'], 'as text, never as markup');
    assert.equal(await p.locator('#shieldSites b').count(), 0);
    await clearMessages(p);
    await p.click('#shieldSites .site-row:nth-child(1) button');
    assert.deepEqual(await messages(p), [{ type: 'shield.site_remove', payload: { site: 'hirek.example' } }]);
    assert.deepEqual(await names(), ['blog.example.co.uk', '<b>x</b>']);
    assert.equal(await p.locator('#toast').textContent(), 'Védelem bekapcsolva: hirek.example');
    await p.close();

    for (const sites of [[], '', 'nem json', '{"a":1}']) {
      const q = await open(RECORD, { shieldSites: sites });
      assert.deepEqual(await q.$$eval('#shieldSites li', (els) => els.map((e) => e.textContent)),
        ['Nincs kivétel: a védelem minden webhelyen be van kapcsolva.'], JSON.stringify(sites));
      assert.deepEqual(q.errors, []);
      await q.close();
    }
  });

  it('lists the filter lists with their switches, counts, last update and errors', async () => {
    const p = await open(RECORD, { filterLists: { ...LISTS, lists: [...LISTS.lists, { url: 'https://x.example/<b>y</b>', enabled: true, rules: 1, updated_at: 0, error: '' }] } });
    const rows = await p.$$eval('#filterLists .filter-row', (els) => els.map((e) => ({
      name: e.querySelector('.filter-name').textContent, title: e.querySelector('.filter-name').title,
      meta: e.querySelector('.filter-meta').textContent, error: e.querySelector('.filter-error')?.textContent ?? '',
      on: e.querySelector('input').checked })));
    const when = (secs) => p.evaluate((s) => { const d = new Date(s * 1000); const t = (n) => String(n).padStart(2, '0');
      return `${d.getFullYear()}. ${t(d.getMonth() + 1)}. ${t(d.getDate())}. ${t(d.getHours())}:${t(d.getMinutes())}`; }, secs);
    assert.deepEqual(rows, [
      { name: 'EasyList', title: 'https://easylist.to/easylist/easylist.txt',
        meta: `71\u00a0234 szabály · frissítve: ${await when(1765971000)}`, error: '', on: true },
      { name: 'EasyPrivacy', title: 'https://easylist.to/easylist/easyprivacy.txt', meta: 'még nincs letöltve', error: '',
        on: false },
      { name: 'lists.example.hu/magyar.txt', title: 'https://lists.example.hu/magyar.txt',
        meta: `812 szabály · frissítve: ${await when(1765800000)}`, error: 'Legutóbb sikertelen: HTTP 404', on: true },
      { name: 'x.example/<b>y</b>', title: 'https://x.example/<b>y</b>', meta: 'még nincs letöltve', error: '', on: true },
    ]);
    assert.equal(await p.locator('#filterLists b').count(), 0, 'as text, never as markup');
    assert.equal(await p.inputValue('#userRules'), '||hirdetes.example^\n');

    for (const broken of ['', 'nem json', '{"a":1}']) {
      const q = await open(RECORD, { filterLists: broken });
      assert.deepEqual(await q.$$eval('#filterLists li', (els) => els.map((e) => e.textContent)),
        ['Nincs feliratkozás: csak a beépített lista és a saját szabályok szűrnek.'], broken);
      assert.deepEqual(q.errors, []);
      await q.close();
    }
    await p.close();
  });

  it('sends the list changes, and shows the answer and its refusals', async () => {
    const p = await open(RECORD);
    await clearMessages(p);
    await p.click('#filterLists .filter-row:nth-child(2) .switch input');
    await p.click('#filtersRefreshBtn');
    assert.equal(await p.textContent('#filtersStatus'), 'Frissítés elindítva…');
    // An address that is not https is refused on the page already.
    await p.fill('#filterAddUrl', 'http://lists.example/a.txt');
    await p.click('#filterAddBtn');
    assert.equal(await p.textContent('#filterAddStatus'), 'Csak https címmel adható hozzá lista.');
    await p.fill('#filterAddUrl', '  https://lists.example/a.txt ');
    await p.press('#filterAddUrl', 'Enter');
    await p.fill('#userRules', 'pelda.hu##.reklam\n@@||pelda.hu/ok^');
    await p.click('#userRulesSaveBtn');
    assert.deepEqual(await messages(p), [
      { type: 'filters.enable', payload: { url: 'https://easylist.to/easylist/easyprivacy.txt', enabled: true } },
      { type: 'filters.refresh' },
      { type: 'filters.add', payload: { url: 'https://lists.example/a.txt' } },
      { type: 'filters.user_rules', payload: { text: 'pelda.hu##.reklam\n@@||pelda.hu/ok^' } },
    ]);
    assert.equal(await p.textContent('#userRulesStatus'), 'Mentés…');
    await recv(p, { type: 'filters.update', payload: { ...LISTS, user_rules: 'pelda.hu##.reklam\n@@||pelda.hu/ok^' } });
    assert.equal(await p.textContent('#userRulesStatus'), 'Mentve; a szabályok néhány másodpercen belül érvénybe lépnek.');

    await p.fill('#filterAddUrl', 'https://easylist.to/easylist/easylist.txt');
    await p.click('#filterAddBtn');
    await recv(p, { type: 'filters.update', payload: { ...LISTS, error: 'Ez a lista már szerepel: https://easylist.to/easylist/easylist.txt' } });
    assert.equal(await p.textContent('#filterAddStatus'), 'Hiba: Ez a lista már szerepel: https://easylist.to/easylist/easylist.txt');
    assert.ok(await p.evaluate(() => document.getElementById('filterAddStatus').classList.contains('status-error')));
    // A later pass of the keeper redraws the lists without touching the status lines.
    await recv(p, { type: 'filters.update', payload: { ...LISTS, lists: LISTS.lists.slice(0, 1) } });
    assert.equal(await p.locator('#filterLists .filter-row').count(), 1);
    assert.equal(await p.textContent('#filterAddStatus'), 'Hiba: Ez a lista már szerepel: https://easylist.to/easylist/easylist.txt');
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  const KEPT = [
    { origin: 'http://127.0.0.1:8080', site: '127.0.0.1', feature: 'notifications', label: 'értesítések', allow: true },
    { origin: 'https://meet.example', site: 'meet.example', feature: 'camera-microphone', label: 'kamera és mikrofon', allow: true },
    { origin: 'https://hirek.example', site: 'hirek.example', feature: 'geolocation', label: 'tartózkodási hely', allow: false },
    { origin: 'https://x.example', site: '<b>x</b>', feature: 'camera', label: 'kamera', allow: false },
  ];

  it('lists the kept site permissions, each with a way to forget it', async () => {
    const p = await open(RECORD, { sitePermissions: KEPT });
    const rows = () => p.$$eval('#sitePermissions .site-row', (els) => els.map((e) =>
      [...e.querySelectorAll('.site-name, .perm-feature, .perm-state')].map((x) => x.textContent).join(' | ')));
    assert.deepEqual(await rows(), [
      '127.0.0.1 | értesítések | Engedélyezve',
      'meet.example | kamera és mikrofon | Engedélyezve',
      'hirek.example | tartózkodási hely | Tiltva',
      '<b>x</b> | kamera | Tiltva',
    ]);
    assert.equal(await p.locator('#sitePermissions b').count(), 0, 'as text, never as markup');
    assert.equal(await p.$eval('#sitePermissions .site-name', (e) => e.title), 'http://127.0.0.1:8080');
    await clearMessages(p);
    await p.click('#sitePermissions .site-row:nth-child(3) button');
    assert.deepEqual(await messages(p),
      [{ type: 'permission.remove', payload: { origin: 'https://hirek.example', feature: 'geolocation' } }]);
    assert.equal((await rows()).length, 3);
    assert.equal(await p.locator('#toast').textContent(), 'Eltávolítva: hirek.example — tartózkodási hely');
    assert.deepEqual(p.errors, []);
    await p.close();

    const bad = [{ origin: 1 }, { origin: 'https://a.example', site: 'a', feature: 'camera', label: 'kamera', allow: 'yes' }];
    for (const list of [[], '', 'nem json', '{"a":1}', bad]) {
      const q = await open(RECORD, { sitePermissions: list });
      assert.deepEqual(await q.$$eval('#sitePermissions li', (els) => els.map((e) => e.textContent)),
        ['Nincs megjegyzett engedély: a webhelyek kérdeznek, ha használni szeretnének valamit.'], JSON.stringify(list));
      assert.deepEqual(q.errors, []);
      await q.close();
    }
  });

  for (const theme of ['dark', 'light']) {
    it(`site permissions list, screenshot, ${theme} theme`, async () => {
      const p = await open({ ...RECORD, theme }, { colorScheme: theme, sitePermissions: KEPT.slice(0, 3) });
      const box = await p.locator('#sitePermissions').evaluate((e) => {
        const r = e.closest('.row').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      await p.setViewportSize({ width: 1200, height: Math.ceil(box.y + box.height + 40) });
      const again = await p.locator('#sitePermissions').evaluate((e) => {
        const r = e.closest('.row').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      await shot(p, `settings-permissions-${theme}`, { clip: again });
      await p.close();
    });
  }

  // The page is drawn in the theme the setting names, whatever the system prefers; only
  // "system" follows the system.
  const background = (p) => p.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const DARK_BG = 'rgb(14, 15, 16)';
  const LIGHT_BG = 'rgb(244, 245, 246)';

  it('shows the theme and is drawn in it, under the opposite system scheme too', async () => {
    const cases = [
      { theme: 'light', scheme: 'dark', active: 'Világos', bg: LIGHT_BG },
      { theme: 'dark', scheme: 'light', active: 'Sötét', bg: DARK_BG },
      { theme: 'system', scheme: 'light', active: 'Rendszer', bg: LIGHT_BG },
      { theme: 'system', scheme: 'dark', active: 'Rendszer', bg: DARK_BG },
      { theme: undefined, scheme: 'light', active: 'Rendszer', bg: LIGHT_BG },
    ];
    for (const c of cases) {
      const p = await open({ ...RECORD, theme: c.theme }, { colorScheme: c.scheme });
      assert.equal((await state(p)).theme, c.active, JSON.stringify(c));
      assert.equal(await background(p), c.bg, JSON.stringify(c));
      await p.close();
    }
  });

  it('writes the three theme choices and redraws itself at once', async () => {
    const p = await open({ ...RECORD, theme: 'system' }, { colorScheme: 'dark' });
    assert.deepEqual(await p.$$eval('#theme button', (els) => els.map((e) => e.textContent)), ['Rendszer', 'Világos', 'Sötét']);
    await p.click('#themeLight');
    assert.equal(await p.locator('#toast').textContent(), 'Mentve: téma — Világos');
    assert.equal((await state(p)).theme, 'Világos');
    assert.equal(await background(p), LIGHT_BG);
    await p.click('#themeDark');
    assert.equal(await p.locator('#toast').textContent(), 'Mentve: téma — Sötét');
    assert.equal(await background(p), DARK_BG);
    await p.emulateMedia({ colorScheme: 'light' });
    assert.equal(await background(p), DARK_BG, 'a chosen theme ignores the system');
    await p.click('#themeSystem');
    assert.equal(await p.locator('#toast').textContent(), 'Mentve: téma — Rendszer');
    assert.equal(await background(p), LIGHT_BG);
    assert.deepEqual(await p.$$eval('#theme button', (els) => els.map((e) => e.getAttribute('aria-pressed'))), ['true', 'false', 'false']);
    assert.deepEqual(await messages(p), [
      { type: 'settings.write', payload: { key: 'theme', value: 'light' } },
      { type: 'settings.write', payload: { key: 'theme', value: 'dark' } },
      { type: 'settings.write', payload: { key: 'theme', value: 'system' } },
    ]);
    await p.close();
  });

  it('shows the folder downloads go to while the setting is empty', async () => {
    const p = await open({ ...RECORD, downloads_directory: '' }, { downloadsInUse: 'C:\\Users\\Anna\\Downloads' });
    assert.equal(await p.inputValue('#downloads_directory'), '');
    assert.equal(await p.getAttribute('#downloads_directory', 'placeholder'), 'C:\\Users\\Anna\\Downloads');
    await p.close();
    const q = await open(RECORD, { downloadsInUse: '/home/anna/Letöltések' });
    assert.equal(await q.inputValue('#downloads_directory'), 'C:\\Users\\Anna\\Letöltések');
    await q.close();
  });

  it('imports bookmarks and reports the result', async () => {
    const p = await open(RECORD);
    const status = p.locator('#importStatus');
    await p.click('#importEdgeBtn');
    assert.equal(await status.textContent(), 'Importálás Edge-ből…');
    await recv(p, { type: 'import.result', payload: { ok: true, count: 42, source: 'edge' } });
    assert.equal(await status.textContent(), 'Sikeres import: 42 könyvjelző (edge)');
    await p.click('#importChromeBtn');
    assert.equal(await status.textContent(), 'Importálás Chrome-ból…');
    await recv(p, { type: 'import.result', payload: { ok: false, count: 0, source: 'chrome', error: 'Nem található profil' } });
    assert.equal(await status.textContent(), 'Hiba: Nem található profil');
    await recv(p, { type: 'import.result', payload: { ok: false } });
    assert.equal(await status.textContent(), 'Hiba: ismeretlen');
    assert.deepEqual(await messages(p), [
      { type: 'import.bookmarks', payload: { source: 'edge' } },
      { type: 'import.bookmarks', payload: { source: 'chrome' } },
    ]);
    await p.close();
  });

  it('clears bookmarks after confirmation and reports the result', async () => {
    const p = await open(RECORD);
    const answers = [false, true];
    const questions = [];
    p.on('dialog', (d) => {
      questions.push(d.message());
      if (answers.shift()) d.accept();
      else d.dismiss();
    });
    const status = p.locator('#clearBookmarksStatus');
    await p.click('#clearBookmarksBtn');
    assert.deepEqual(await messages(p), []);
    assert.equal(await status.textContent(), '');
    await p.click('#clearBookmarksBtn');
    assert.equal(await status.textContent(), 'Törlés…');
    assert.deepEqual(await messages(p), [{ type: 'bookmarks.clear_all' }]);
    assert.deepEqual(questions, Array(2).fill('Biztosan törlöd az összes könyvjelzőt? Ez nem vonható vissza.'));
    const results = [
      [{ ok: true, removed: 0 }, 'Nincs törölhető könyvjelző (már üres volt az adatbázis).'],
      [{ ok: true, removed: 17 }, 'Törölve: 17 könyvjelző.'],
      [{ ok: false, removed: 0, error: 'zárolt adatbázis' }, 'Hiba: zárolt adatbázis'],
      [{ ok: false }, 'Hiba: ismeretlen'],
    ];
    for (const [payload, text] of results) {
      await recv(p, { type: 'bookmarks.clear.result', payload });
      assert.equal(await status.textContent(), text);
    }
    await p.click('#settingsBackBtn');
    assert.deepEqual((await messages(p)).slice(-1), [{ type: 'nav.homepage' }]);
    await p.close();
  });

  it('what a start shows: the stored choice is selected, a change is written', async () => {
    const cases = [[undefined, 'homepage'], ['homepage', 'homepage'], ['last_session', 'last_session'],
      ['<b>bogus</b>', 'homepage']];
    for (const [stored, shown] of cases) {
      const p = await open(stored === undefined ? RECORD : { ...RECORD, on_startup: stored });
      assert.equal(await p.$eval('#on_startup', (e) => e.value), shown, `stored ${stored}`);
      await p.close();
    }
    const p = await open({ ...RECORD, on_startup: 'homepage' });
    assert.deepEqual(await p.$$eval('#on_startup option', (l) => l.map((o) => o.textContent)),
      ['Kezdőlap', 'Az előző munkamenet lapjai']);
    await clearMessages(p);
    await p.selectOption('#on_startup', 'last_session');
    assert.equal(await p.locator('#toast').textContent(), 'Mentve: indításkor');
    await p.selectOption('#on_startup', 'homepage');
    assert.deepEqual(await messages(p), [
      { type: 'settings.write', payload: { key: 'on_startup', value: 'last_session' } },
      { type: 'settings.write', payload: { key: 'on_startup', value: 'homepage' } },
    ]);
    await p.close();
  });

  it('warns instead of failing when there is no IPC', async () => {
    const p = await browser.context.newPage();
    const warnings = [];
    p.on('console', (m) => warnings.push(m.text()));
    await p.goto(server.set('/settings-none/', page(RECORD)));
    await p.click('#themeLight');
    await sleep(50);
    assert.ok(warnings.includes('VELKO settings: nincs IPC — mentés sikertelen'));
    await p.close();
  });

  for (const scheme of ['dark', 'light']) {
    it(`screenshot (${scheme})`, async () => {
      const p = await open({ ...RECORD, theme: 'system', downloads_directory: '' },
        { colorScheme: scheme, shieldSites: ['hirek.example', 'blog.example.co.uk'] });
      await p.click('#importEdgeBtn');
      await recv(p, { type: 'import.result', payload: { ok: true, count: 128, source: 'edge' } });
      await p.evaluate(() => window.scrollTo(0, 0));
      await shot(p, `settings-${scheme}`, { fullPage: false });
      await shot(p, `settings-full-${scheme}`, { fullPage: true });
      await p.locator('#cardPrivacy').scrollIntoViewIfNeeded();
      await shot(p, `settings-privacy-${scheme}`, { fullPage: false });
      await p.fill('#filterAddUrl', 'http://nem-https.example/lista.txt');
      await p.click('#filterAddBtn');
      await p.locator('#cardFilters').scrollIntoViewIfNeeded();
      await shot(p, `settings-filters-${scheme}`, { fullPage: false });
      await p.locator('#userRulesSaveBtn').scrollIntoViewIfNeeded();
      await shot(p, `settings-filters-rules-${scheme}`, { fullPage: false });
      await p.close();
    });
  }
});
