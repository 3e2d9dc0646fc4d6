// VELKO chrome page: tab strip, navigation row, bookmark bar, menu, downloads panel and
// quick palette. The shell owns every piece of state; this page only draws what it is told
// through window.velko.recv and turns every user action into one message.
(function () {
  'use strict';

  var NEW_TAB_URL = 'velko://localhost/newtab/';
  var SETTINGS_URL = 'velko://localhost/settings/';
  var HISTORY_URL = 'velko://localhost/history/';
  var WEBMAIL_URL = 'https://mail.google.com/';
  // Site icons come from the browser's own store, never from the site or a service.
  var SITE_FAVICON = 'velko://localhost/favicon/';

  var TABS_DEBOUNCE_MS = 50;
  var NAV_DEBOUNCE_MS = 40;
  var TOOLTIP_DELAY_MS = 120;
  var TAB_CLOSE_FALLBACK_MS = 280;
  var BOOKMARK_REMOVE_FALLBACK_MS = 260;
  var PANEL_HIDE_MS = 160;
  var PALETTE_HIDE_MS = 200;
  var TOOLTIP_RESERVE_PX = 290;
  var MAX_DOWNLOAD_ROWS = 10;

  function $(id) { return document.getElementById(id); }

  function globalString(name) {
    var v = window[name];
    return typeof v === 'string' ? v : '';
  }
  var internalFavicon = globalString('__VELKO_INTERNAL_FAVICON__');
  var logoDark = globalString('__VELKO_BRAND_LOGO_DARK__');
  var logoLight = globalString('__VELKO_BRAND_LOGO_LIGHT__');

  function send(type, payload) {
    var msg = payload === undefined ? { type: type } : { type: type, payload: payload };
    try {
      window.ipc.postMessage(JSON.stringify(msg));
    } catch (err) {
      console.error('VELKO IPC hiba:', err);
    }
  }

  function media(query) {
    try {
      return window.matchMedia ? window.matchMedia(query) : null;
    } catch (e) {
      return null;
    }
  }
  var reducedMotionQuery = media('(prefers-reduced-motion: reduce)');
  var lightSchemeQuery = media('(prefers-color-scheme: light)');
  function reducedMotion() { return !!(reducedMotionQuery && reducedMotionQuery.matches); }
  function systemPrefersLight() { return !!(lightSchemeQuery && lightSchemeQuery.matches); }

  // Counted in code points, so a cut never splits a surrogate pair.
  function ellipsize(text, limit, keep) {
    var chars = Array.from(text);
    return chars.length > limit ? chars.slice(0, keep).join('') + '\u2026' : text;
  }

  // What a tab shows while its page records the person: the icon and its label.
  var CAPTURE_MARKS = {
    camera: ['i-camera', 'A kamera használatban'],
    microphone: ['i-mic', 'A mikrofon használatban'],
    'camera-microphone': ['i-camera', 'A kamera és a mikrofon használatban'],
    screen: ['i-screen', 'Képernyőmegosztás folyamatban'],
    'screen-audio': ['i-screen', 'Képernyőmegosztás folyamatban'],
  };

  function svgIcon(name, extraClass) {
    var ns = 'http://www.w3.org/2000/svg';
    var svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('class', 'ico' + (extraClass ? ' ' + extraClass : ''));
    svg.setAttribute('aria-hidden', 'true');
    var use = document.createElementNS(ns, 'use');
    use.setAttribute('href', '#' + name);
    svg.appendChild(use);
    return svg;
  }

  // ---------- internal addresses ----------

  function normUrl(url) { return String(url == null ? '' : url).trim().toLowerCase(); }

  function isInternalKind(url, kind) {
    var u = normUrl(url);
    return u.indexOf('velko://localhost/' + kind) === 0 || u.indexOf('velko://' + kind) === 0 ||
      (u.indexOf('velko.localhost') !== -1 && u.indexOf(kind) !== -1) || u.indexOf('//velko.' + kind) !== -1;
  }
  function isNewTabUrl(url) { return isInternalKind(url, 'newtab'); }
  function isSettingsUrl(url) { return isInternalKind(url, 'settings'); }
  function isHistoryUrl(url) { return isInternalKind(url, 'history'); }

  function hostOf(url) {
    try {
      return new URL(url).hostname.toLowerCase();
    } catch (e) {
      return '';
    }
  }

  function webFavicon(url) {
    if (!/^https?:\/\//i.test(String(url || ''))) return '';
    var host = hostOf(url);
    return host ? SITE_FAVICON + host : '';
  }

  // Internal pages first: they can carry an http://velko.localhost/... address. The shell
  // names the tab's icon with a revision, so a tab asks again once its site's icon came.
  function tabFavicon(tab) {
    if (isNewTabUrl(tab.url) || isSettingsUrl(tab.url) || isHistoryUrl(tab.url)) return internalFavicon;
    if (typeof tab.favicon === 'string' && tab.favicon.indexOf(SITE_FAVICON) === 0) return tab.favicon;
    return webFavicon(tab.url);
  }

  // An icon that falls back to a neutral glyph when it is missing or fails to load.
  function faviconElement(src, imgClass, glyphClass) {
    var glyph = svgIcon('i-globe', glyphClass);
    if (!src) return glyph;
    var img = document.createElement('img');
    img.className = imgClass;
    img.alt = '';
    img.draggable = false;
    img.decoding = 'async';
    img.referrerPolicy = 'no-referrer';
    img.addEventListener('error', function () {
      if (img.parentNode) img.parentNode.replaceChild(glyph, img);
    });
    img.src = src;
    return img;
  }

  // ---------- tab strip ----------

  var tabs = [];
  var activeId = null;
  // What is drawn for each tab id: its element and the parts an update may change. An
  // update patches these in place, so a tab keeps its element (hover, focus, a running
  // animation, a loaded icon) and the strip does not churn out garbage on every title or
  // loading change.
  var tabViews = new Map();
  var drewNonEmpty = false;
  var tabsTimer = null;
  var lastTabsJson = '';
  var memoryMb = 0;

  function scheduleTabsRender() {
    if (tabsTimer !== null) return;
    tabsTimer = setTimeout(flushTabs, TABS_DEBOUNCE_MS);
  }

  // Draws a scheduled tab list now.
  function flushTabs() {
    if (tabsTimer === null) return;
    clearTimeout(tabsTimer);
    tabsTimer = null;
    renderTabs();
  }

  function tabLabel(tab) { return tab.title || tab.url || 'Új lap'; }

  function renderTabs() {
    var wrap = $('tabsWrap');
    if (!wrap) return;
    var anchor = $('newTabBtn');
    if (anchor && anchor.parentNode !== wrap) anchor = null;
    var animate = drewNonEmpty && !reducedMotion();
    var next = new Map();
    var order = [];
    tabs.forEach(function (tab) {
      if (!tab || typeof tab !== 'object' || next.has(tab.id)) return;
      var view = tabViews.get(tab.id);
      if (view) patchTab(view, tab);
      else view = buildTab(tab, animate);
      next.set(tab.id, view);
      order.push(view.el);
    });
    var moved = false;
    tabViews.forEach(function (view, id) {
      if (next.get(id) === view) return;
      view.el.remove();
      moved = true;
    });
    // From the end: each tab belongs right before the one after it; only those out of
    // place are moved.
    for (var i = order.length - 1, before = anchor; i >= 0; i--) {
      var el = order[i];
      if (el.parentNode !== wrap || el.nextSibling !== before) {
        if (el.parentNode === wrap) moved = true;
        wrap.insertBefore(el, before);
      }
      before = el;
    }
    if (moved) hideTooltipNow();
    tabViews = next;
    if (order.length > 0) drewNonEmpty = true;
  }

  // Brings a drawn tab up to date with `tab`, touching only what changed.
  function patchTab(view, tab) {
    var el = view.el;
    view.tab = tab;
    var isActive = tab.id === activeId;
    var cls = 'tab' + (isActive ? ' active' : '') + (tab.state === 'sleeping' ? ' sleeping' : '') +
      (el.classList.contains('tab-enter') ? ' tab-enter' : '') +
      (el.classList.contains('tab-leaving') ? ' tab-leaving' : '');
    if (el.className !== cls) el.className = cls;
    var selected = isActive ? 'true' : 'false';
    if (el.getAttribute('aria-selected') !== selected) el.setAttribute('aria-selected', selected);

    // The icon is always the first child; a failed image has put its glyph there.
    var src = tabFavicon(tab);
    if (src !== view.favicon) {
      view.favicon = src;
      var icon = faviconElement(src, 'tab-favicon', 'tab-favicon tab-favicon-fallback');
      if (el.firstChild) el.replaceChild(icon, el.firstChild);
      else el.appendChild(icon);
    }

    var label = tabLabel(tab);
    if (view.title.textContent !== label) view.title.textContent = label;

    var capture = typeof tab.capture === 'string' && Object.prototype.hasOwnProperty.call(CAPTURE_MARKS, tab.capture)
      ? tab.capture : null;
    if (capture !== view.captureKind) {
      if (view.capture) view.capture.remove();
      view.capture = null;
      view.captureKind = capture;
      if (capture) {
        var mark = CAPTURE_MARKS[capture];
        view.capture = document.createElement('span');
        view.capture.className = 'tab-capture';
        view.capture.setAttribute('role', 'img');
        view.capture.setAttribute('aria-label', mark[1]);
        view.capture.title = mark[1];
        view.capture.appendChild(svgIcon(mark[0]));
        el.insertBefore(view.capture, view.close);
      }
    }

    var playing = tab.audio_playing === true;
    if (playing !== !!view.audio) {
      if (playing) {
        view.audio = document.createElement('span');
        view.audio.className = 'tab-audio';
        view.audio.setAttribute('role', 'img');
        view.audio.setAttribute('aria-label', 'Hanglejátszás');
        view.audio.title = 'Hanglejátszás';
        view.audio.appendChild(svgIcon('i-speaker'));
        el.insertBefore(view.audio, view.capture || view.close);
      } else {
        view.audio.remove();
        view.audio = null;
      }
    }
  }

  function buildTab(tab, animate) {
    var id = tab.id;
    var el = document.createElement('div');
    el.setAttribute('role', 'tab');
    el.dataset.id = String(id);
    var view = { el: el, tab: tab, favicon: null, title: null, audio: null, capture: null, captureKind: null, close: null };

    var title = document.createElement('span');
    title.className = 'tab-title';
    el.appendChild(title);
    view.title = title;

    var sleep = document.createElement('span');
    sleep.className = 'tab-sleep';
    sleep.setAttribute('aria-hidden', 'true');
    el.appendChild(sleep);

    var close = document.createElement('button');
    close.type = 'button';
    close.className = 'tab-close';
    close.title = 'Lap bezárása (Ctrl+W)';
    close.setAttribute('aria-label', 'Lap bezárása');
    close.appendChild(svgIcon('i-close'));
    close.addEventListener('click', function (e) {
      e.stopPropagation();
      closeTab(el, id);
    });
    el.appendChild(close);
    view.close = close;

    view.favicon = tabFavicon(tab);
    el.insertBefore(faviconElement(view.favicon, 'tab-favicon', 'tab-favicon tab-favicon-fallback'), title);
    patchTab(view, tab);

    if (animate) {
      el.classList.add('tab-enter');
      el.addEventListener('animationend', function onEnd(e) {
        if (e.target !== el || e.animationName !== 'tab-enter') return;
        el.classList.remove('tab-enter');
        el.removeEventListener('animationend', onEnd);
      });
    }

    el.addEventListener('click', function (e) {
      if (e.button !== 0 || el.classList.contains('tab-leaving')) return;
      send('tab.activate', { id: id });
    });
    // Middle button: no autoscroll, and close on release.
    el.addEventListener('mousedown', function (e) { if (e.button === 1) e.preventDefault(); });
    el.addEventListener('auxclick', function (e) {
      if (e.button !== 1) return;
      e.preventDefault();
      closeTab(el, id);
    });
    el.addEventListener('mouseenter', function () { scheduleTooltip(view); });
    el.addEventListener('mouseleave', scheduleTooltipHide);
    return view;
  }

  // The close message goes out exactly once: at the end of the leave animation or after
  // the fallback delay, whichever comes first. A second click meanwhile does nothing.
  function closeTab(el, id) {
    if (el.__velkoClosing) return;
    el.__velkoClosing = true;
    hideTooltipNow();
    var sent = false;
    function fire() {
      if (sent) return;
      sent = true;
      send('tab.close', { id: id });
    }
    if (reducedMotion()) {
      fire();
      return;
    }
    el.classList.remove('tab-enter');
    el.classList.add('tab-leaving');
    el.addEventListener('animationend', function (e) { if (e.target === el) fire(); });
    setTimeout(fire, TAB_CLOSE_FALLBACK_MS);
  }

  // ---------- tab tooltip ----------

  var tooltipShowTimer = null;
  var tooltipHideTimer = null;

  // The tooltip reads the tab when it shows: an update meanwhile is what it shows.
  function scheduleTooltip(view) {
    clearTimeout(tooltipHideTimer);
    clearTimeout(tooltipShowTimer);
    tooltipShowTimer = setTimeout(function () { showTooltip(view.el, view.tab); }, TOOLTIP_DELAY_MS);
  }

  function scheduleTooltipHide() {
    clearTimeout(tooltipShowTimer);
    clearTimeout(tooltipHideTimer);
    tooltipHideTimer = setTimeout(hideTooltipNow, TOOLTIP_DELAY_MS);
  }

  function hideTooltipNow() {
    clearTimeout(tooltipShowTimer);
    clearTimeout(tooltipHideTimer);
    var tip = $('tabTooltip');
    if (tip) tip.hidden = true;
  }

  function showTooltip(el, tab) {
    var tip = $('tabTooltip');
    if (!tip || !el.isConnected) return;
    tip.textContent = '';
    var title = document.createElement('div');
    title.className = 'tt-title';
    title.textContent = tabLabel(tab);
    tip.appendChild(title);
    if (memoryMb > 0) {
      var mem = document.createElement('div');
      mem.className = 'tt-mem';
      mem.textContent = 'RAM: ' + memoryMb + ' MB';
      tip.appendChild(mem);
    }
    var rect = el.getBoundingClientRect();
    var left = Math.max(0, Math.min(rect.left, window.innerWidth - TOOLTIP_RESERVE_PX));
    tip.style.left = left + 'px';
    tip.style.top = rect.bottom + 3 + 'px';
    tip.hidden = false;
  }

  // ---------- navigation row ----------

  var lastNavUrl = '';
  var pendingNav = null;
  var navTimer = null;

  // The spinner turns only for a load that takes a while: a page that arrives at once (an
  // internal page, one from the cache) leaves the box still instead of flashing a ring.
  var SPIN_AFTER_MS = 150;
  var spinTimer = 0;
  function setLoading(on) {
    var spinner = $('omniSpinner');
    if (!spinner) return;
    spinner.classList.toggle('loading', on);
    clearTimeout(spinTimer);
    spinTimer = 0;
    if (!on) spinner.classList.remove('spinning');
    else if (!spinner.classList.contains('spinning')) {
      spinTimer = setTimeout(function () {
        spinTimer = 0;
        spinner.classList.add('spinning');
      }, SPIN_AFTER_MS);
    }
  }

  function scheduleNavUpdate(payload) {
    pendingNav = payload || {};
    if (navTimer !== null) return;
    navTimer = setTimeout(flushNav, NAV_DEBOUNCE_MS);
  }

  // Applies a scheduled address update now.
  function flushNav() {
    if (navTimer === null) return;
    clearTimeout(navTimer);
    navTimer = null;
    var p = pendingNav;
    pendingNav = null;
    if (p) applyNavUpdate(p);
  }

  function applyNavUpdate(p) {
    lastNavUrl = typeof p.url === 'string' ? p.url : '';
    var back = $('backBtn');
    var fwd = $('forwardBtn');
    if (back) back.classList.toggle('nav-hint-muted', p.can_back !== true);
    if (fwd) fwd.classList.toggle('nav-hint-muted', p.can_forward !== true);
    showSecurity(lastNavUrl, p.certificate_error === true);
    var box = $('omnibox');
    // While the box has the focus the person's text stays; the address is remembered and
    // shown when they leave it (Escape or blur) without submitting.
    if (!box || document.activeElement === box) return;
    showPageAddress(box);
  }

  // ---------- connection security ----------
  // What the address says about the connection: a lock for https, a warning for plain
  // http, the browser's own mark for its internal pages (not on the new-tab page, whose
  // box is a search field), and nothing for anything else.
  var SECURITY_STATES = {
    secure: { text: '', title: 'Biztonságos kapcsolat (HTTPS)' },
    insecure: { text: 'Nem biztonságos', title: 'A kapcsolat nem titkosított: amit itt megad, útközben mások is láthatják.' },
    internal: { text: 'VELKO', title: 'A VELKO saját oldala' },
  };

  function securityOf(url) {
    var u = String(url || '').toLowerCase();
    if (u.indexOf('velko:') === 0) return isNewTabUrl(url) ? '' : 'internal';
    if (u.indexOf('https:') === 0) return 'secure';
    if (u.indexOf('http:') === 0) return 'insecure';
    return '';
  }

  // A page whose certificate was refused (its warning, or a site passed anyway) is marked
  // like plain http, whatever its scheme says.
  var CERTIFICATE_ERROR_LOOK = {
    text: 'Nem biztonságos',
    title: 'A webhely tanúsítványa hibás: a kapcsolat nem biztonságos.',
  };

  function showSecurity(url, certificateError) {
    var el = $('omniSecurity');
    if (!el) return;
    var state = certificateError ? 'insecure' : securityOf(url);
    var look = certificateError ? CERTIFICATE_ERROR_LOOK : SECURITY_STATES[state];
    el.hidden = !look;
    el.className = 'omni-security' + (state ? ' sec-' + state : '');
    el.title = look ? look.title : '';
    el.setAttribute('aria-label', look ? look.title : '');
    var label = $('omniSecurityText');
    if (label) label.textContent = look ? look.text : '';
  }

  function showPageAddress(box) {
    if (isNewTabUrl(lastNavUrl)) {
      box.value = '';
      box.placeholder = 'Keresés…';
    } else if (isSettingsUrl(lastNavUrl)) {
      box.value = '';
      box.placeholder = 'Beállítások';
    } else {
      box.value = lastNavUrl;
      box.placeholder = 'URL vagy keresés…';
    }
  }

  function bindOmnibox() {
    var box = $('omnibox');
    if (!box) return;
    var selectOnMouseUp = false;
    // Set when the text went out as a navigation: then the box keeps it until the shell
    // reports the new address.
    var submitted = false;
    box.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' && !e.isComposing) {
        e.preventDefault();
        var value = box.value;
        // On the new-tab and settings pages an empty box means nothing to do.
        if (value.trim() === '' && (isNewTabUrl(lastNavUrl) || isSettingsUrl(lastNavUrl))) return;
        send('nav.go', { input: value });
        submitted = true;
        box.blur();
      } else if (e.key === 'Escape') {
        box.blur();
      }
    });
    box.addEventListener('blur', function () {
      if (!submitted) showPageAddress(box);
    });
    box.addEventListener('focus', function () { submitted = false; });
    box.addEventListener('mousedown', function () {
      selectOnMouseUp = document.activeElement !== box;
    });
    box.addEventListener('mouseup', function (e) {
      // The first click into the box selects everything instead of placing the caret.
      if (selectOnMouseUp) {
        e.preventDefault();
        box.select();
      }
      selectOnMouseUp = false;
    });
    box.addEventListener('focus', function () { box.select(); });
  }

  function focusOmnibox() {
    var box = $('omnibox');
    if (!box) return;
    box.focus();
    box.select();
  }

  // ---------- bookmark bar ----------

  function renderBookmarkBar(visible, items) {
    var bar = $('bookmarkBar');
    var inner = $('bookmarkBarInner');
    if (!bar || !inner) return;
    bar.hidden = !visible;
    document.body.classList.toggle('has-bookmark-bar', !!visible);
    inner.textContent = '';
    if (!visible) return;
    var list = Array.isArray(items) ? items.filter(function (it) {
      return it && typeof it.url === 'string' && it.url !== '';
    }) : [];
    if (list.length === 0) {
      var empty = document.createElement('span');
      empty.className = 'bm-empty';
      empty.textContent = 'Nincs elem — Ctrl+D könyvjelző, vagy + a kezdőlapon';
      inner.appendChild(empty);
      return;
    }
    list.forEach(function (it) { inner.appendChild(buildBookmark(it.url, it.title)); });
  }

  function buildBookmark(url, title) {
    var item = document.createElement('div');
    item.className = 'bm-item';
    item.setAttribute('role', 'button');
    item.tabIndex = 0;
    item.title = url;
    item.appendChild(faviconElement(webFavicon(url), '', 'bm-glyph'));
    var label = document.createElement('span');
    label.className = 'bm-label';
    var text = typeof title === 'string' ? title.trim() : '';
    label.textContent = ellipsize(text || url, 42, 40);
    item.appendChild(label);

    var remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'bm-remove';
    remove.title = 'Eltávolítás';
    remove.setAttribute('aria-label', 'Eltávolítás a sávból');
    remove.appendChild(svgIcon('i-close'));
    item.appendChild(remove);

    function open() {
      if (!item.classList.contains('bookmark-leaving')) send('nav.go', { input: url });
    }
    item.addEventListener('click', function (e) {
      if (e.button === 0) open();
    });
    item.addEventListener('keydown', function (e) {
      if (e.target === item && (e.key === 'Enter' || e.key === ' ')) {
        e.preventDefault();
        open();
      }
    });
    remove.addEventListener('click', function (e) {
      e.stopPropagation();
      e.preventDefault();
      removeBookmark(item, url);
    });
    return item;
  }

  function removeBookmark(item, url) {
    if (item.__velkoRemoving) return;
    item.__velkoRemoving = true;
    var sent = false;
    function fire() {
      if (sent) return;
      sent = true;
      send('bookmark.bar_remove', { url: url });
    }
    if (reducedMotion()) {
      fire();
      return;
    }
    item.classList.add('bookmark-leaving');
    item.addEventListener('animationend', function (e) { if (e.target === item) fire(); });
    setTimeout(fire, BOOKMARK_REMOVE_FALLBACK_MS);
  }

  // ---------- overlays ----------

  function isShown(el) { return !!el && !el.hidden; }

  function overlayExpanded() {
    var palette = $('quickPalette');
    var menu = $('menuPanel');
    var panel = $('downloadPanel');
    var menuBtn = $('menuBtn');
    var dlBtn = $('downloadsBtn');
    var shield = $('shieldPanel');
    var shieldBtn = $('shieldBtn');
    return isShown(palette) ||
      (isShown(menu) && !!menuBtn && menuBtn.getAttribute('aria-expanded') === 'true') ||
      (isShown(panel) && !!dlBtn && dlBtn.getAttribute('aria-expanded') === 'true') ||
      (isShown(shield) && !!shieldBtn && shieldBtn.getAttribute('aria-expanded') === 'true');
  }

  function reportOverlay() { send('chrome.overlay', { expanded: overlayExpanded() }); }

  // Opens with the class added two frames after unhiding, so the transition starts from
  // the closed look; closes by dropping the class and hiding once the transition is over.
  function openOverlay(el, openClass, button) {
    if (!el) return;
    // One overlay at a time: the parts' panels give way to the others.
    for (var i = 0; i < partOverlays.length; i++) if (partOverlays[i].el !== el) partOverlays[i].close();
    clearTimeout(el.__velkoHideTimer);
    el.__velkoHideTimer = null;
    el.__velkoOpen = true;
    el.hidden = false;
    if (button) button.setAttribute('aria-expanded', 'true');
    if (reducedMotion()) {
      el.classList.add(openClass);
    } else {
      requestAnimationFrame(function () {
        requestAnimationFrame(function () { if (el.__velkoOpen) el.classList.add(openClass); });
      });
    }
    reportOverlay();
  }

  function closeOverlay(el, openClass, button, hideMs) {
    if (!el || !el.__velkoOpen) return;
    el.__velkoOpen = false;
    el.classList.remove(openClass);
    if (button) button.setAttribute('aria-expanded', 'false');
    reportOverlay();
    if (reducedMotion()) {
      el.hidden = true;
      reportOverlay();
      return;
    }
    el.__velkoHideTimer = setTimeout(function () {
      el.__velkoHideTimer = null;
      if (el.__velkoOpen) return;
      el.hidden = true;
      reportOverlay();
    }, hideMs);
  }

  function menuIsOpen() { return !!($('menuPanel') && $('menuPanel').__velkoOpen); }
  function panelIsOpen() { return !!($('downloadPanel') && $('downloadPanel').__velkoOpen); }
  function paletteIsOpen() { return !!($('quickPalette') && $('quickPalette').__velkoOpen); }

  function openMenu() {
    closePalette();
    openOverlay($('menuPanel'), 'menu-open', $('menuBtn'));
  }
  function closeMenu() { closeOverlay($('menuPanel'), 'menu-open', $('menuBtn'), PANEL_HIDE_MS); }

  // The panel's right edge lines up with its button's, wherever the buttons sit.
  function alignPanel() {
    var panel = $('downloadPanel');
    var btn = $('downloadsBtn');
    if (!panel || !btn) return;
    var right = document.documentElement.clientWidth - btn.getBoundingClientRect().right;
    panel.style.right = Math.max(0, Math.round(right)) + 'px';
  }

  function openPanel() {
    closeMenu();
    renderDownloads();
    alignPanel();
    openOverlay($('downloadPanel'), 'dl-open', $('downloadsBtn'));
  }
  function closePanel() { closeOverlay($('downloadPanel'), 'dl-open', $('downloadsBtn'), PANEL_HIDE_MS); }

  function openPalette() {
    closeMenu();
    var input = $('quickPaletteInput');
    if (input) input.value = '';
    openOverlay($('quickPalette'), 'palette-open', null);
    setTimeout(function () { if (input && paletteIsOpen()) input.focus(); }, 0);
  }
  function closePalette() { closeOverlay($('quickPalette'), 'palette-open', null, PALETTE_HIDE_MS); }

  // ---------- downloads ----------

  var downloads = new Map();

  function formatBytes(n) {
    n = Math.max(0, Number(n) || 0);
    if (n < 1024) return n + ' B';
    if (n < 1024 * 1024) return Math.round(n / 1024) + ' KB';
    return (n / (1024 * 1024)).toFixed(1) + ' MB';
  }

  function downloadPercent(d) {
    return Math.min(100, Math.max(0, Math.round((d.received * 100) / d.total)));
  }

  function downloadStatus(d) {
    if (d.state === 'completed') return 'Kész';
    if (d.state === 'interrupted') return 'Megszakadt';
    if (d.total > 0) return downloadPercent(d) + '%';
    return formatBytes(d.received);
  }

  function renderDownloads() {
    var list = $('downloadList');
    var btn = $('downloadsBtn');
    var anyActive = false;
    downloads.forEach(function (d) { if (d.state === 'in_progress') anyActive = true; });
    if (btn) btn.classList.toggle('has-active', anyActive);
    if (!list) return;
    list.textContent = '';
    var ids = Array.from(downloads.keys()).sort(function (a, b) { return b - a; }).slice(0, MAX_DOWNLOAD_ROWS);
    if (ids.length === 0) {
      var empty = document.createElement('div');
      empty.className = 'dl-empty';
      empty.textContent = 'Nincs aktív letöltés';
      list.appendChild(empty);
      return;
    }
    ids.forEach(function (id) { list.appendChild(buildDownloadRow(id, downloads.get(id))); });
  }

  function buildDownloadRow(id, d) {
    var row = document.createElement('div');
    var stateClass = d.state === 'completed' ? 'dl-completed' : d.state === 'interrupted' ? 'dl-interrupted' : 'dl-progress';
    // A row without a bar or a note under the name is one line, centred on the icon.
    var twoLines = (d.state === 'in_progress' && d.total > 0) || d.state === 'completed';
    row.className = 'dl-row ' + stateClass + (twoLines ? '' : ' dl-single');
    row.dataset.id = String(id);

    var icon = document.createElement('span');
    icon.className = 'dl-icon';
    icon.appendChild(svgIcon(d.state === 'completed' ? 'i-check' : d.state === 'interrupted' ? 'i-cross' : 'i-arrow-down'));
    row.appendChild(icon);

    var name = document.createElement('span');
    name.className = 'dl-name';
    var full = d.filename || 'fájl';
    name.textContent = ellipsize(full, 36, 34);
    name.title = full;
    row.appendChild(name);

    var status = document.createElement('span');
    status.className = 'dl-status';
    status.textContent = downloadStatus(d);
    row.appendChild(status);

    if (d.state === 'in_progress' && d.total > 0) {
      var bar = document.createElement('div');
      bar.className = 'dl-bar';
      var fill = document.createElement('div');
      fill.className = 'dl-bar-fill';
      fill.style.width = downloadPercent(d) + '%';
      bar.appendChild(fill);
      row.appendChild(bar);
    } else if (d.state === 'completed') {
      var sub = document.createElement('span');
      sub.className = 'dl-sub';
      sub.textContent = 'Megjelenítés a mappában';
      row.appendChild(sub);
    }

    if (d.state === 'completed') {
      row.classList.add('dl-clickable');
      row.setAttribute('role', 'button');
      row.tabIndex = 0;
      row.addEventListener('click', function () { send('download.reveal', { id: id }); });
      row.addEventListener('keydown', function (e) {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          send('download.reveal', { id: id });
        }
      });
    }
    return row;
  }

  // Only the rows the panel can show are kept: the newest ids. A later update of a dropped
  // download would only be dropped again.
  function pruneDownloads() {
    if (downloads.size <= MAX_DOWNLOAD_ROWS) return;
    var ids = Array.from(downloads.keys()).sort(function (a, b) { return b - a; });
    for (var i = MAX_DOWNLOAD_ROWS; i < ids.length; i++) downloads.delete(ids[i]);
  }

  function onDownloadUpdate(p) {
    if (!p || typeof p.id !== 'number') return;
    var d = {
      filename: typeof p.filename === 'string' ? p.filename : '',
      state: typeof p.state === 'string' ? p.state : '',
      received: Number(p.received) || 0,
      total: Number(p.total) || 0,
    };
    downloads.set(p.id, d);
    pruneDownloads();
    if (d.state === 'in_progress' && d.received === 0) {
      renderDownloads();
      if (!panelIsOpen()) openPanel();
    } else if (panelIsOpen()) {
      renderDownloads();
    } else {
      var btn = $('downloadsBtn');
      var anyActive = false;
      downloads.forEach(function (x) { if (x.state === 'in_progress') anyActive = true; });
      if (btn) btn.classList.toggle('has-active', anyActive);
    }
  }

  // ---------- theme and window state ----------

  function applyTheme(mode) {
    var root = document.documentElement;
    if (mode === 'light' || mode === 'dark') root.setAttribute('data-theme', mode);
    else root.removeAttribute('data-theme');
    var light = mode === 'light' || (mode !== 'dark' && systemPrefersLight());
    var src = light ? (logoLight || logoDark) : (logoDark || logoLight);
    var img = document.querySelector('#brandHomeBtn .brand-img');
    if (img && src) img.src = src;
  }

  function applyWindowState(maximized) {
    document.body.classList.toggle('window-maximized', maximized);
    var btn = $('winMaxBtn');
    if (!btn) return;
    var label = maximized ? 'Visszaállítás' : 'Teljes méret';
    btn.title = label;
    btn.setAttribute('aria-label', label);
  }

  // ---------- keyboard ----------

  // The same table as the script in every tab page, so a shortcut works wherever the focus
  // is; Ctrl+L stays local and Ctrl+D is left to the bookmark button.
  function onKeyDown(e) {
    if (e.key === 'Escape') {
      if (menuIsOpen()) closeMenu();
      else if (panelIsOpen()) closePanel();
      else if (paletteIsOpen()) closePalette();
      return;
    }
    var key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
    if (!e.ctrlKey && !e.altKey && key !== 'f5' && key !== 'f12') return;
    var handled = true;
    if (e.ctrlKey && key === 't' && !e.shiftKey) send('tab.new');
    else if (e.ctrlKey && e.shiftKey && key === 't') send('tab.reopen');
    else if (e.ctrlKey && key === 'w') send('tab.close.active');
    else if (e.ctrlKey && key === 'l') focusOmnibox();
    else if (e.ctrlKey && key === 'r') send('nav.reload');
    else if (e.ctrlKey && !e.shiftKey && key === 'p') send('page.save_pdf');
    else if (e.ctrlKey && key === 'tab' && !e.shiftKey) send('tab.cycle', { backwards: false });
    else if (e.ctrlKey && e.shiftKey && key === 'tab') send('tab.cycle', { backwards: true });
    else if (key === 'f5') send('nav.reload');
    else if (key === 'f12') send('devtools.toggle');
    else if (e.altKey && key === 'arrowleft') send('nav.back');
    else if (e.altKey && key === 'arrowright') send('nav.forward');
    else if (e.altKey && key === 'q') send('shortcut.palette');
    else handled = false;
    if (handled) e.preventDefault();
  }

  // ---------- messages from the shell ----------

  // The further parts of this page (the chrome_*.js scripts that follow this one) draw
  // messages of their own and post through the same sender.
  var partHandlers = {};
  var partOverlays = [];
  window.velkoChrome = Object.freeze({
    send: send,
    on: function (type, handler) { partHandlers[type] = handler; },
    // A part's panel opens and closes as the page's own do, and closes when another
    // overlay opens.
    overlay: function (el, openClass, button) {
      var part = {
        el: el,
        open: function () {
          closeMenu();
          closePanel();
          closePalette();
          openOverlay(el, openClass, button);
        },
        close: function () { closeOverlay(el, openClass, button, PANEL_HIDE_MS); },
      };
      partOverlays.push(part);
      return part;
    },
  });

  window.velko = {
    recv: function (msg) {
      if (!msg || typeof msg !== 'object' || typeof msg.type !== 'string') return;
      var p = msg.payload && typeof msg.payload === 'object' ? msg.payload : {};
      switch (msg.type) {
        case 'tabs.update':
          // The same list again (the answer to "ui.ready" repeats the start state) changes
          // nothing on screen: it is not drawn again.
          var tabsJson = JSON.stringify(p);
          if (tabsJson === lastTabsJson && tabsTimer === null) break;
          lastTabsJson = tabsJson;
          tabs = Array.isArray(p.tabs) ? p.tabs : [];
          activeId = p.active === undefined ? null : p.active;
          scheduleTabsRender();
          break;
        case 'nav.update':
          scheduleNavUpdate(p);
          break;
        case 'loading':
          setLoading(p.loading === true);
          break;
        case 'battery.saver':
          document.body.classList.toggle('battery-saver', p.on === true);
          break;
        case 'shortcut.palette':
          if (p.open === true) openPalette();
          else closePalette();
          break;
        case 'bookmarks.bar':
          renderBookmarkBar(p.visible === true, p.items);
          break;
        case 'reader.side_button':
          // The setting only governs the floating button inside pages; the menu entry and
          // its note stay available either way.
          if ($('menuReader')) $('menuReader').hidden = false;
          if ($('menuReaderNote')) $('menuReaderNote').hidden = false;
          break;
        case 'reader.available':
          // Offered in the address box only where the page reads like an article.
          if ($('readerBtn')) $('readerBtn').hidden = p.available !== true;
          break;
        case 'window.state':
          applyWindowState(p.maximized === true);
          break;
        case 'download.update':
          onDownloadUpdate(p);
          break;
        case 'memory.mb':
          memoryMb = typeof p.mb === 'number' && p.mb > 0 ? p.mb : 0;
          break;
        case 'theme.apply':
          applyTheme(typeof p.mode === 'string' ? p.mode : 'system');
          break;
        default:
          if (Object.prototype.hasOwnProperty.call(partHandlers, msg.type)) partHandlers[msg.type](p);
          break;
      }
    },
  };

  // ---------- start-up ----------

  function on(id, type, handler) {
    var el = $(id);
    if (el) el.addEventListener(type, handler);
  }

  function bind() {
    on('newTabBtn', 'click', function () { send('tab.new'); });
    on('backBtn', 'click', function () { send('nav.back'); });
    on('forwardBtn', 'click', function () { send('nav.forward'); });
    on('reloadBtn', 'click', function () { send('nav.reload'); });
    on('bookmarkBtn', 'click', function () { send('bookmark.toggle'); });
    on('readerBtn', 'click', function () { send('reader.toggle'); });
    on('brandHomeBtn', 'click', function () { send('nav.homepage'); });
    on('winMinBtn', 'click', function () { send('window.minimize'); });
    on('winMaxBtn', 'click', function () { send('window.maximize_toggle'); });
    on('winCloseBtn', 'click', function () { send('window.close'); });
    on('gmailBtn', 'click', function () { send('tab.new_with_url', { url: WEBMAIL_URL }); });
    on('menuBtn', 'click', function () {
      if (menuIsOpen()) closeMenu();
      else openMenu();
    });
    on('downloadsBtn', 'click', function () {
      if (panelIsOpen()) closePanel();
      else openPanel();
    });
    on('menuSettings', 'click', function () {
      closeMenu();
      send('nav.go', { input: SETTINGS_URL });
    });
    on('menuHistory', 'click', function () {
      closeMenu();
      send('nav.go', { input: HISTORY_URL });
    });
    on('menuReader', 'click', function () {
      closeMenu();
      send('reader.toggle');
    });

    var paletteInput = $('quickPaletteInput');
    if (paletteInput) {
      paletteInput.addEventListener('keydown', function (e) {
        if (e.key !== 'Enter' || e.isComposing) return;
        e.preventDefault();
        var keyword = paletteInput.value.trim();
        if (keyword === '') return;
        send('shortcut.open_keyword', { keyword: keyword });
        closePalette();
      });
    }
    // A click on the dimmed backdrop (not on the box) dismisses the palette.
    on('quickPalette', 'mousedown', function (e) {
      if (e.target === $('quickPalette')) closePalette();
    });

    // Any click outside the menu and the downloads panel (and their buttons) closes them.
    document.addEventListener('mousedown', function (e) {
      var t = e.target instanceof Element ? e.target : null;
      if (!t) return;
      if (menuIsOpen() && !t.closest('#menuPanel, #menuBtn')) closeMenu();
      if (panelIsOpen() && !t.closest('#downloadPanel, #downloadsBtn')) closePanel();
    }, true);

    var tabbar = $('tabbar');
    if (tabbar) {
      tabbar.addEventListener('mousedown', function (e) {
        if (e.button !== 0 || e.detail > 1) return;
        var t = e.target instanceof Element ? e.target : null;
        if (t && t.closest('button, input, .tab')) return;
        send('window.drag');
      });
    }
    var chromeBar = $('chromeBar');
    if (chromeBar) {
      chromeBar.addEventListener('dblclick', function (e) {
        var t = e.target instanceof Element ? e.target : null;
        if (t && t.closest('button, input, .tab, #omnibox, .omni, #bookmarkBar, [role="button"]')) return;
        send('window.maximize_toggle');
      });
    }

    bindOmnibox();
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('resize', function () { if (panelIsOpen()) alignPanel(); });

    if (lightSchemeQuery && lightSchemeQuery.addEventListener) {
      lightSchemeQuery.addEventListener('change', function () {
        if (!document.documentElement.hasAttribute('data-theme')) applyTheme('system');
      });
    }
  }

  // What the shell knew when it made this page (the tabs, the address, the bar) is drawn
  // before the first frame; the same arrives again as the answer to "ui.ready".
  function applyStartState() {
    var island = $('velko-chrome-state');
    if (!island) return;
    var list = null;
    try {
      list = JSON.parse(island.textContent);
    } catch (e) {
      list = null;
    }
    island.remove();
    if (!Array.isArray(list)) return;
    list.forEach(function (m) { window.velko.recv(m); });
    flushTabs();
    flushNav();
  }

  bind();
  var initialTheme = document.documentElement.getAttribute('data-theme');
  applyTheme(initialTheme === 'light' || initialTheme === 'dark' ? initialTheme : 'system');
  applyStartState();
  send('ui.ready');
})();
