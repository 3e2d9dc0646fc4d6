// VELKO chrome page, zoom: the badge in the address box that shows the active tab's zoom
// when it is not 100% (a click resets it), and the zoom keys while the focus is in the chrome.
(function () {
  'use strict';
  var chrome = window.velkoChrome;
  if (!chrome) return;
  var send = chrome.send;

  var badge = document.createElement('button');
  badge.id = 'zoomBadge';
  badge.type = 'button';
  badge.className = 'zoom-badge';
  badge.hidden = true;
  var omni = document.getElementById('omniBox');
  var star = document.getElementById('bookmarkBtn');
  if (omni) omni.insertBefore(badge, star && star.parentNode === omni ? star : null);
  badge.addEventListener('click', function () { send('zoom.reset'); });

  chrome.on('zoom.level', function (p) {
    var percent = typeof p.percent === 'number' && isFinite(p.percent) ? Math.round(p.percent) : 100;
    badge.hidden = percent === 100;
    badge.textContent = percent + '%';
    var label = 'Nagyítás: ' + percent + '% — kattintásra 100%';
    badge.title = label;
    badge.setAttribute('aria-label', label);
  });

  window.addEventListener('keydown', function (e) {
    if (!e.ctrlKey || e.altKey) return;
    var key = typeof e.key === 'string' ? e.key : '';
    var type = key === '+' || key === '=' ? 'zoom.in' : key === '-' ? 'zoom.out' : key === '0' ? 'zoom.reset' : '';
    if (!type) return;
    e.preventDefault();
    send(type);
  }, true);
})();
