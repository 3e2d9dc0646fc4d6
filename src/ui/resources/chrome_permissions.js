// VELKO chrome page, site permissions: the question under the address box when a page
// asks to use the camera, the microphone, the location, notifications or the screen.
// The shell queues the requests, keeps the answers and times them out; this row shows
// the one it sends ("permission.prompt", id 0 hides it) and answers it by its id.
(function () {
  'use strict';
  var chrome = window.velkoChrome;
  if (!chrome) return;
  var send = chrome.send;
  var SVG_NS = 'http://www.w3.org/2000/svg';

  // One glyph per feature, in the chrome's 16-unit stroke style.
  var GLYPHS = {
    camera: 'M2.5 4.8h7.2v6.4H2.5zM9.7 7.1l3.8-2.2v6.2L9.7 8.9',
    microphone: 'M6.2 2.4h3.6v6.2a1.8 1.8 0 0 1-3.6 0zM3.8 7.8a4.2 4.2 0 0 0 8.4 0M8 12v2',
    'camera-microphone': 'M2.5 4.8h7.2v6.4H2.5zM9.7 7.1l3.8-2.2v6.2L9.7 8.9',
    geolocation: 'M8 14.2s4.4-4.1 4.4-7.6a4.4 4.4 0 0 0-8.8 0c0 3.5 4.4 7.6 4.4 7.6zM8 5a1.6 1.6 0 1 0 0 3.2A1.6 1.6 0 0 0 8 5z',
    notifications: 'M4.2 10.8V7.2a3.8 3.8 0 0 1 7.6 0v3.6l1.2 1.4H3zM6.6 13.6a1.5 1.5 0 0 0 2.8 0',
    screen: 'M2 3h12v8.2H2zM5.5 14h5M8 11.2V14',
    'screen-audio': 'M2 3h12v8.2H2zM5.5 14h5M8 11.2V14',
    'pointer-lock': 'M4 2.5l8.2 5.2-3.7.8 2 3.8-1.6.9-2-3.8L4 11.8z',
  };

  function icon(d) {
    var svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('class', 'ico');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('aria-hidden', 'true');
    var path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', d);
    svg.appendChild(path);
    return svg;
  }

  function el(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text) e.textContent = text;
    return e;
  }

  var row = el('div', 'perm-row');
  row.id = 'permPrompt';
  row.hidden = true;
  var card = el('section', 'perm-card');
  card.setAttribute('role', 'alertdialog');
  card.setAttribute('aria-labelledby', 'permText');
  var glyph = el('span', 'perm-glyph');
  var text = el('p', 'perm-text');
  text.id = 'permText';
  var site = el('strong', 'perm-site');
  site.id = 'permSite';
  var feature = el('strong', 'perm-feature');
  feature.id = 'permFeature';
  text.appendChild(site);
  text.appendChild(document.createTextNode(' szeretné használni: '));
  text.appendChild(feature);
  var remember = el('label', 'perm-remember');
  var box = document.createElement('input');
  box.type = 'checkbox';
  box.id = 'permRemember';
  remember.appendChild(box);
  remember.appendChild(el('span', '', 'Megjegyzés ezen a webhelyen'));
  var deny = el('button', 'perm-btn perm-deny', 'Tiltás');
  deny.type = 'button';
  deny.id = 'permDeny';
  var allow = el('button', 'perm-btn perm-allow', 'Engedélyezés');
  allow.type = 'button';
  allow.id = 'permAllow';
  card.appendChild(glyph);
  card.appendChild(text);
  card.appendChild(remember);
  card.appendChild(deny);
  card.appendChild(allow);
  row.appendChild(card);

  // Right under the navigation row, so the question hangs from the address box.
  var nav = document.getElementById('navRow');
  if (nav && nav.parentNode) nav.parentNode.insertBefore(row, nav.nextSibling);

  var shownId = 0;

  // The card starts where the address box does; its caret points at the box's site end.
  function align() {
    var omni = document.getElementById('omniBox');
    if (!omni) return;
    var left = Math.round(omni.getBoundingClientRect().left);
    var max = Math.max(8, document.documentElement.clientWidth - card.offsetWidth - 8);
    card.style.marginLeft = Math.max(8, Math.min(left, max)) + 'px';
  }

  function answer(allowed) {
    if (!shownId) return;
    var id = shownId;
    // The shell sends the next question (or none); until then nothing answers twice.
    shownId = 0;
    send('permission.answer', { id: id, allow: allowed, remember: !!box.checked });
  }
  allow.addEventListener('click', function () { answer(true); });
  deny.addEventListener('click', function () { answer(false); });
  window.addEventListener('resize', function () { if (!row.hidden) align(); });

  chrome.on('permission.prompt', function (p) {
    var id = typeof p.id === 'number' && isFinite(p.id) && p.id > 0 ? p.id : 0;
    if (!id) {
      shownId = 0;
      row.hidden = true;
      return;
    }
    var key = typeof p.feature === 'string' && Object.prototype.hasOwnProperty.call(GLYPHS, p.feature) ? p.feature : 'notifications';
    if (id !== shownId) box.checked = false;
    shownId = id;
    site.textContent = typeof p.site === 'string' ? p.site : '';
    feature.textContent = typeof p.label === 'string' ? p.label : '';
    row.dataset.feature = key;
    glyph.textContent = '';
    glyph.appendChild(icon(GLYPHS[key]));
    row.hidden = false;
    align();
  });
})();
