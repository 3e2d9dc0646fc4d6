// VELKO content init — minden megnyitott oldalba injektálva.
// Runs in every document before the page's own scripts, in a world of its own that the
// page's scripts cannot reach: forwards the browser's global shortcuts while the focus is
// inside the page, keeps the floating reader button alive and adds a few connection
// hints. It posts only in answer to the user's real input (trusted events), so nothing a
// page does can speak for the user. It must never throw into the page.
(function () {
  'use strict';
  try {
    if (window.__velko_init_done === true) return;
    window.__velko_init_done = true;
  } catch (e) {
    return;
  }

  var BUTTON_ID = '__velko_reader_side_btn';

  function send(type, payload) {
    try {
      if (!window.ipc || typeof window.ipc.postMessage !== 'function') return;
      var msg = payload === undefined ? { type: type } : { type: type, payload: payload };
      window.ipc.postMessage(JSON.stringify(msg));
    } catch (e) {
      /* the shell is unreachable; nothing to do */
    }
  }

  // ---- keyboard shortcuts ----------------------------------------------------
  // Rows are tested in order; the first match wins.
  var KEY_TABLE = [
    { key: 't', ctrl: true, shift: false, type: 'tab.new' },
    { key: 't', ctrl: true, shift: true, type: 'tab.reopen' },
    { key: 'w', ctrl: true, type: 'tab.close.active' },
    { key: 'l', ctrl: true, type: 'focus.omnibox' },
    { key: 'r', ctrl: true, type: 'nav.reload' },
    { key: 'd', ctrl: true, type: 'bookmark.toggle' },
    { key: 'tab', ctrl: true, shift: false, type: 'tab.cycle', payload: { backwards: false } },
    { key: 'tab', ctrl: true, shift: true, type: 'tab.cycle', payload: { backwards: true } },
    { key: 'f5', type: 'nav.reload' },
    { key: 'f12', type: 'devtools.toggle' },
    { key: 'arrowleft', alt: true, type: 'nav.back' },
    { key: 'arrowright', alt: true, type: 'nav.forward' },
    { key: 'q', alt: true, type: 'shortcut.palette' },
    { key: 'f', ctrl: true, shift: false, alt: false, type: 'find.open' },
    { key: 'f3', shift: false, type: 'find.next', payload: { backwards: false } },
    { key: 'f3', shift: true, type: 'find.next', payload: { backwards: true } },
    { key: '+', ctrl: true, alt: false, type: 'zoom.in' },
    { key: '=', ctrl: true, alt: false, type: 'zoom.in' },
    { key: '-', ctrl: true, alt: false, type: 'zoom.out' },
    { key: '0', ctrl: true, alt: false, type: 'zoom.reset' },
    { key: 'p', ctrl: true, shift: false, alt: false, type: 'page.save_pdf' },
  ];

  function rowMatches(row, e, key) {
    if (row.key !== key) return false;
    if (row.ctrl !== undefined && !!e.ctrlKey !== row.ctrl) return false;
    if (row.alt !== undefined && !!e.altKey !== row.alt) return false;
    if (row.shift !== undefined && !!e.shiftKey !== row.shift) return false;
    return true;
  }

  function onKeyDown(e) {
    try {
      if (!e.isTrusted) return;
      var rawKey = typeof e.key === 'string' ? e.key : '';
      // Plain typing (letters, Shift+letters, AltGr characters) is never touched.
      if (!e.ctrlKey && !e.altKey && rawKey !== 'F5' && rawKey !== 'F12' && rawKey !== 'F3') return;
      var key = rawKey.toLowerCase();
      for (var i = 0; i < KEY_TABLE.length; i++) {
        var row = KEY_TABLE[i];
        if (rowMatches(row, e, key)) {
          e.preventDefault();
          send(row.type, row.payload === undefined ? undefined : { backwards: row.payload.backwards });
          return;
        }
      }
    } catch (err) {
      /* ignore */
    }
  }

  try {
    window.addEventListener('keydown', onKeyDown, true);
  } catch (e) {
    /* ignore */
  }

  // Ctrl+wheel zooms the page instead of scrolling it; a touchpad's stream of small
  // deltas takes one step per 80 ms.
  var lastWheelZoom = 0;
  function onWheel(e) {
    try {
      if (!e.isTrusted || !e.ctrlKey || e.altKey || !e.deltaY) return;
      e.preventDefault();
      var now = Date.now();
      if (now - lastWheelZoom < 80) return;
      lastWheelZoom = now;
      send(e.deltaY < 0 ? 'zoom.in' : 'zoom.out');
    } catch (err) {
      /* ignore */
    }
  }
  try {
    window.addEventListener('wheel', onWheel, { capture: true, passive: false });
  } catch (e) {
    /* ignore */
  }

  // ---- reader button -----------------------------------------------------------
  function isInternalVelkoPage() {
    try {
      var href = String(location.href).toLowerCase();
      return (
        href.indexOf('velko://') === 0 ||
        href.indexOf('//velko.localhost') !== -1 ||
        href.indexOf('//velko.newtab') !== -1 ||
        href.indexOf('//velko.settings') !== -1 ||
        href.indexOf('//velko.history') !== -1 ||
        href.indexOf('about:') === 0
      );
    } catch (e) {
      return false;
    }
  }

  // Set through the style object, one property at a time: a page policy without
  // 'unsafe-inline' refuses a style attribute written as text, not the object model.
  var BASE_STYLE = [
    ['all', 'initial'],
    ['position', 'fixed'],
    ['top', '16px'],
    ['right', '16px'],
    ['z-index', '2147483646'],
    ['width', '36px'],
    ['height', '36px'],
    ['box-sizing', 'border-box'],
    ['display', 'flex'],
    ['align-items', 'center'],
    ['justify-content', 'center'],
    ['padding', '0'],
    ['margin', '0'],
    ['border-radius', '50%'],
    ['border', '1px solid rgba(0,0,0,0.10)'],
    ['box-shadow', '0 4px 14px rgba(0,0,0,0.12)'],
    ['cursor', 'pointer'],
    ['transition', 'opacity 0.15s ease,transform 0.15s ease,background 0.15s ease'],
  ];

  function setStyles(el, pairs) {
    var style = el.style;
    for (var i = 0; i < pairs.length; i++) style.setProperty(pairs[i][0], pairs[i][1], 'important');
  }

  function prefersDark() {
    try {
      return !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
    } catch (e) {
      return false;
    }
  }

  function applyButtonStyle(btn, hover) {
    var dark = prefersDark();
    var bg = hover ? (dark ? 'rgb(40,42,46)' : 'rgb(255,255,255)') : dark ? 'rgba(40,42,46,0.88)' : 'rgba(255,255,255,0.92)';
    var parts = BASE_STYLE.concat([
      ['background', bg],
      ['color', dark ? '#f0f1f3' : '#2a2c30'],
      ['opacity', hover ? '1' : '0.78'],
      ['transform', hover ? 'scale(1.05)' : 'scale(1)'],
    ]);
    if (dark) parts.push(['border-color', 'rgba(255,255,255,0.10)']);
    setStyles(btn, parts);
  }

  var SVG_NS = 'http://www.w3.org/2000/svg';

  function buildIcon() {
    var svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('width', '18');
    svg.setAttribute('height', '18');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '1.8');
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('stroke-linejoin', 'round');
    svg.setAttribute('aria-hidden', 'true');
    setStyles(svg, [
      ['display', 'block'],
      ['width', '18px'],
      ['height', '18px'],
      ['pointer-events', 'none'],
    ]);
    var shapes = [
      ['rect', { x: '5', y: '3', width: '14', height: '18', rx: '2.5' }],
      ['line', { x1: '8.5', y1: '8', x2: '15.5', y2: '8' }],
      ['line', { x1: '8.5', y1: '12', x2: '15.5', y2: '12' }],
      ['line', { x1: '8.5', y1: '16', x2: '13', y2: '16' }],
    ];
    for (var i = 0; i < shapes.length; i++) {
      var el = document.createElementNS(SVG_NS, shapes[i][0]);
      var attrs = shapes[i][1];
      for (var k in attrs) el.setAttribute(k, attrs[k]);
      svg.appendChild(el);
    }
    return svg;
  }

  function removeReaderSideButton() {
    try {
      var old = document.getElementById(BUTTON_ID);
      if (old && old.parentNode) old.parentNode.removeChild(old);
    } catch (e) {
      /* ignore */
    }
  }

  // The button is offered where the page reads like an article (decided once the page has
  // loaded, below), and stays while reader mode is on so it can be left the same way.
  var readerOffered = false;
  function readerShown() {
    var root = document.documentElement;
    return !!root && root.classList.contains('velko-reader');
  }

  function ensureReaderSideButton() {
    try {
      if (isInternalVelkoPage() || window.__VELKO_READER_SIDE_BUTTON__ === false || (!readerOffered && !readerShown())) {
        removeReaderSideButton();
        return;
      }
      var host = document.body || document.documentElement;
      if (!host) return;
      if (document.getElementById(BUTTON_ID)) return;
      var btn = document.createElement('button');
      btn.id = BUTTON_ID;
      btn.type = 'button';
      btn.title = 'Olvasó nézet (ki/be)';
      btn.setAttribute('aria-label', 'Olvasó nézet');
      applyButtonStyle(btn, false);
      btn.appendChild(buildIcon());
      btn.addEventListener('mouseenter', function () {
        applyButtonStyle(btn, true);
      });
      btn.addEventListener('mouseleave', function () {
        applyButtonStyle(btn, false);
      });
      btn.addEventListener(
        'click',
        function (e) {
          try {
            e.preventDefault();
            e.stopPropagation();
          } catch (err) {
            /* ignore */
          }
          // A page's script can click the button too (element.click()); only a person's
          // click counts.
          if (e.isTrusted !== true) return;
          send('reader.toggle');
        },
        true
      );
      host.appendChild(btn);
    } catch (e) {
      /* ignore */
    }
  }

  window.__velkoSetReaderSideButton = function (on) {
    window.__VELKO_READER_SIDE_BUTTON__ = !!on;
    if (on) ensureReaderSideButton();
    else removeReaderSideButton();
  };

  try {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', ensureReaderSideButton, { once: true });
    } else {
      ensureReaderSideButton();
    }
  } catch (e) {
    /* ignore */
  }

  // Single-page applications swap the body's children (or the body itself); the
  // observer puts the button back when that happens. At document creation neither the
  // root element nor the body may exist yet, so both are attached as soon as they do.
  try {
    if (typeof MutationObserver === 'function') {
      var observedRoot = null;
      var observedBody = null;
      var observer = new MutationObserver(function () {
        try {
          attachObserver();
          if (!document.getElementById(BUTTON_ID) && window.__VELKO_READER_SIDE_BUTTON__ !== false && !isInternalVelkoPage()) {
            ensureReaderSideButton();
          }
        } catch (e) {
          /* ignore */
        }
      });
      var attachObserver = function () {
        var root = document.documentElement;
        if (root && root !== observedRoot) {
          observer.observe(root, { childList: true });
          observedRoot = root;
        }
        var body = document.body;
        if (body && body !== observedBody) {
          observer.observe(body, { childList: true });
          observedBody = body;
        }
      };
      attachObserver();
      if (!observedRoot || !observedBody) {
        document.addEventListener(
          'DOMContentLoaded',
          function () {
            try {
              attachObserver();
            } catch (e) {
              /* ignore */
            }
          },
          { once: true }
        );
      }
    }
  } catch (e) {
    /* ignore */
  }

  // ---- reader offer -------------------------------------------------------------
  // A quick look, once the page has loaded, at whether it reads like an article: enough
  // long paragraphs gathered in one container, outside navigation, lists and comments.
  // Home pages and portals spread short teasers over many cards and fail it; the shell
  // offers reader mode (the address-bar icon) only where it passes. Bounded work: at most
  // a few hundred paragraphs are measured, well under a few milliseconds.
  var OUTSIDE_TEXT = 'nav, aside, footer, li, [role="navigation"], [role="complementary"], [hidden], [aria-hidden="true"]';

  function looksReadable() {
    if (isInternalVelkoPage() || !document.body) return false;
    var paras = document.querySelectorAll('p, pre, article div:not(:empty)');
    // Paragraphs share their containers: each container is judged once.
    var perParent = new Map();
    var best = 0;
    var long = 0;
    var limit = Math.min(paras.length, 400);
    for (var i = 0; i < limit; i++) {
      var p = paras[i];
      if (p.tagName === 'DIV' && p.firstElementChild) continue;
      var text = p.textContent || '';
      if (text.length < 80) continue;
      var len = text.trim().length;
      if (len < 80) continue;
      var box = p.parentElement;
      if (!box) continue;
      var sum = perParent.get(box);
      if (sum === undefined) {
        var outside = !!box.closest(OUTSIDE_TEXT) || /(^|[\s_-])(comments?|sidebar|footer|teaser|promo)([\s_-]|$)/i.test((box.getAttribute('class') || '') + ' ' + (box.id || ''));
        sum = outside ? -1 : 0;
        perParent.set(box, sum);
      }
      if (sum < 0 || p.matches(OUTSIDE_TEXT)) continue;
      if (len >= 140) long++;
      sum += len;
      perParent.set(box, sum);
      if (sum > best) best = sum;
      // Enough is known once both marks are passed.
      if (long >= 3 && best >= 900) return true;
    }
    return false;
  }

  var readableSent = null;
  function reportReadable() {
    try {
      var on = looksReadable();
      readerOffered = on;
      ensureReaderSideButton();
      if (on === readableSent) return;
      readableSent = on;
      send('reader.available', { available: on });
    } catch (e) {
      /* ignore */
    }
  }
  window.__velkoReportReadable = function () {
    readableSent = null;
    reportReadable();
  };

  try {
    // A new document withdraws the previous page's offer until this one has loaded.
    readableSent = false;
    send('reader.available', { available: false });
    if (document.readyState === 'complete') reportReadable();
    else window.addEventListener('load', reportReadable, { once: true });
  } catch (e) {
    /* ignore */
  }

  // ---- connection hints --------------------------------------------------------
  var PRECONNECT_ORIGINS = [
    'https://www.youtube.com',
    'https://i.ytimg.com',
    'https://redirector.googlevideo.com',
    'https://www.google.com',
    'https://www.gstatic.com',
  ];

  function addConnectionHints() {
    try {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      for (var i = 0; i < PRECONNECT_ORIGINS.length; i++) {
        var pre = document.createElement('link');
        pre.rel = 'preconnect';
        pre.href = PRECONNECT_ORIGINS[i];
        pre.crossOrigin = 'anonymous';
        parent.appendChild(pre);
        var dns = document.createElement('link');
        dns.rel = 'dns-prefetch';
        dns.href = PRECONNECT_ORIGINS[i];
        parent.appendChild(dns);
      }
    } catch (e) {
      /* ignore */
    }
  }

  // Injected at document creation, the script may run before the root element exists.
  try {
    if (document.head || document.documentElement) addConnectionHints();
    else document.addEventListener('DOMContentLoaded', addConnectionHints, { once: true });
  } catch (e) {
    /* ignore */
  }
})();
