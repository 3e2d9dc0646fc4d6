// VELKO chrome page: the shield in the address box. It shows how many requests the
// blocker stopped on the active tab's page, and its panel shows them by type with the
// switch that turns protection off for the page's site. The shell counts and decides;
// this script only draws "shield.update" and sends "shield.set".
(function () {
  'use strict';

  var chrome = window.velkoChrome;
  if (!chrome) return;

  var TYPE_LABELS = {
    script: 'Szkript',
    image: 'Kép',
    subdocument: 'Keret',
    stylesheet: 'Stíluslap',
    xmlhttprequest: 'Adatkérés',
    media: 'Média',
    font: 'Betűkészlet',
    websocket: 'WebSocket',
    ping: 'Jelzés',
    object: 'Beépülő tartalom',
    document: 'Oldal',
    other: 'Egyéb',
  };

  function $(id) { return document.getElementById(id); }

  var btn = $('shieldBtn');
  var panel = $('shieldPanel');
  var toggle = $('shieldToggle');
  var overlay = chrome.overlay(panel, 'shield-open', btn);
  var state = { site: '', on: true, blocked: 0, by_type: {} };

  function count(n) { return typeof n === 'number' && isFinite(n) && n > 0 ? Math.floor(n) : 0; }

  // More than 99 does not fit the badge and says nothing more at a glance.
  function badgeText(n) { return n > 99 ? '99+' : String(n); }

  function isOpen() { return !!(panel && panel.__velkoOpen); }

  function alignPanel() {
    if (!panel || !btn) return;
    var r = btn.getBoundingClientRect();
    var width = panel.offsetWidth || 300;
    var left = Math.round(r.left + r.width / 2 - width / 2);
    var max = document.documentElement.clientWidth - width - 8;
    panel.style.left = Math.max(8, Math.min(left, max)) + 'px';
  }

  function renderTypes() {
    var list = $('shieldTypes');
    if (!list) return;
    list.textContent = '';
    // Most first; equal counts in the order of their names as shown.
    var rows = Object.keys(state.by_type)
      .map(function (type) {
        return { label: TYPE_LABELS[type] || TYPE_LABELS.other, n: count(state.by_type[type]) };
      })
      .filter(function (row) { return row.n > 0; })
      .sort(function (a, b) { return b.n - a.n || a.label.localeCompare(b.label, 'hu'); });
    if (!rows.length) {
      var empty = document.createElement('li');
      empty.className = 'shield-empty';
      empty.textContent = state.on ? 'Ezen az oldalon még nem volt mit blokkolni.' : 'A védelem ki van kapcsolva ezen a webhelyen.';
      list.appendChild(empty);
      return;
    }
    rows.forEach(function (row) {
      var li = document.createElement('li');
      li.className = 'shield-type';
      var label = document.createElement('span');
      label.className = 'shield-type-label';
      label.textContent = row.label;
      var n = document.createElement('span');
      n.className = 'shield-type-count';
      n.textContent = String(row.n);
      li.appendChild(label);
      li.appendChild(n);
      list.appendChild(li);
    });
  }

  function render() {
    if (!btn) return;
    var has = !!state.site;
    btn.hidden = !has;
    if (!has && isOpen()) close();
    btn.classList.toggle('shield-off', !state.on);
    var use = btn.querySelector('use');
    if (use) use.setAttribute('href', state.on ? '#i-shield' : '#i-shield-off');
    var badge = $('shieldCount');
    if (badge) {
      badge.textContent = state.on && state.blocked > 0 ? badgeText(state.blocked) : '';
      badge.hidden = !(state.on && state.blocked > 0);
    }
    var label = state.on
      ? 'Védelem: ' + state.blocked + ' blokkolt kérés ezen az oldalon'
      : 'Védelem kikapcsolva ezen a webhelyen';
    btn.title = label;
    btn.setAttribute('aria-label', label);

    if ($('shieldSite')) $('shieldSite').textContent = state.site;
    if ($('shieldSummary')) {
      $('shieldSummary').textContent = state.on
        ? (state.blocked === 0 ? 'Nincs blokkolt kérés' : state.blocked + ' blokkolt kérés')
        : 'Minden kérés átengedve';
    }
    if (panel) panel.classList.toggle('shield-panel-off', !state.on);
    if (toggle) toggle.checked = state.on;
    if ($('shieldToggleNote')) {
      $('shieldToggleNote').textContent = state.on
        ? 'Kikapcsolva a webhely minden kérése átmegy.'
        : 'Bekapcsolva újra szűrjük a kéréseket.';
    }
    renderTypes();
  }

  function update(p) {
    if (!p || typeof p !== 'object') return;
    var types = p.by_type && typeof p.by_type === 'object' && !Array.isArray(p.by_type) ? p.by_type : {};
    state = {
      site: typeof p.site === 'string' ? p.site : '',
      on: p.on !== false,
      blocked: count(p.blocked),
      by_type: types,
    };
    render();
  }

  function open() {
    if (!panel || !state.site) return;
    render();
    panel.hidden = false;
    alignPanel();
    overlay.open();
  }

  function close() { overlay.close(); }

  if (btn) {
    btn.addEventListener('click', function () {
      if (isOpen()) close();
      else open();
    });
  }
  if (toggle) {
    toggle.addEventListener('change', function () {
      if (!state.site) return;
      state.on = !!toggle.checked;
      render();
      chrome.send('shield.set', { site: state.site, on: state.on });
    });
  }
  document.addEventListener('mousedown', function (e) {
    var t = e.target instanceof Element ? e.target : null;
    if (t && isOpen() && !t.closest('#shieldPanel, #shieldBtn')) close();
  }, true);
  window.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && isOpen()) close();
  }, true);
  window.addEventListener('resize', function () { if (isOpen()) alignPanel(); });

  chrome.on('shield.update', update);
})();
