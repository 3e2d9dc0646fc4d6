// VELKO olvasó mód — readability-szerű extrakció, dependency nélkül.
// Executed by the shell in the active tab's document on every reader request; each run
// toggles. Everything it creates lives in the document and is removed again on the way
// back, so the page returns to exactly the state it had.
(function () {
  'use strict';

  var ROOT_ID = '__velko_reader_root';
  var STYLE_ID = '__velko_reader_style';
  var STASH_ID = '__velko_reader_body_stash';
  var ARTICLE_ID = '__velko_reader_article';
  var FLASH_ID = '__velko_reader_flash';
  var ACTIVE_CLASS = 'velko-reader';
  // The floating reader button of the content script stays usable while reading; a
  // comment holds its place among the stashed children.
  var SIDE_BUTTON_ID = '__velko_reader_side_btn';
  var BUTTON_PLACEHOLDER = 'velko-reader-side-button';

  var ALLOWED = {
    P: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1, H6: 1, BLOCKQUOTE: 1, UL: 1, OL: 1, LI: 1, HR: 1,
    PRE: 1, CODE: 1, FIGURE: 1, FIGCAPTION: 1, IMG: 1, TABLE: 1, THEAD: 1, TBODY: 1, TFOOT: 1,
    TR: 1, TD: 1, TH: 1, STRONG: 1, EM: 1, B: 1, I: 1, U: 1, A: 1, SPAN: 1, BR: 1, SUB: 1,
    SUP: 1, SMALL: 1, MARK: 1, DL: 1, DT: 1, DD: 1, TIME: 1,
  };
  var DROPPED_TAGS = {
    SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, IFRAME: 1, ASIDE: 1, NAV: 1, FORM: 1, BUTTON: 1,
    INPUT: 1, VIDEO: 1, AUDIO: 1, CANVAS: 1, SVG: 1,
  };
  var CANDIDATE_TAGS = { ARTICLE: 1, MAIN: 1, SECTION: 1, DIV: 1 };
  var SKIPPED_TAGS = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1 };
  var NEVER_EMPTY = { HR: 1, BR: 1, IMG: 1 };

  var DROP_RE = /(share|social|ad-|advert|promo|cookie|banner|newsletter|subscribe|related|recommend|breadcrumb|toolbar|sidebar|comments?|nav\b|footer|header)/i;
  var POSITIVE_RE = /(article|content|post|story|main|body)/;
  var NEGATIVE_RE = /(comment|disqus|side|nav|footer|header|share|promo|ad-|advert|cookie|banner|toolbar|breadcrumb)/;

  function tagOf(el) {
    return String(el.tagName || '').toUpperCase();
  }

  function classAndId(el) {
    var cls = el.getAttribute ? el.getAttribute('class') || '' : '';
    var id = el.getAttribute ? el.getAttribute('id') || '' : '';
    return cls + ' ' + id;
  }

  function trimmedText(node) {
    return String(node.textContent || '').trim();
  }

  // ---- extraction ----------------------------------------------------------------

  function metaContent(selector) {
    var el = document.querySelector(selector);
    if (!el) return '';
    return String(el.getAttribute('content') || '').trim();
  }

  function findTitle() {
    var t = metaContent('meta[property="og:title"]') || metaContent('meta[name="twitter:title"]');
    if (t) return t;
    var heads = document.querySelectorAll('article h1, main h1, h1');
    for (var i = 0; i < heads.length; i++) {
      var h = trimmedText(heads[i]);
      if (h) return h;
    }
    return String(document.title || '').trim();
  }

  function findByline() {
    var b = metaContent('meta[name="author"]') || metaContent('meta[property="article:author"]');
    if (b) return b;
    var el = document.querySelector('[rel="author"], .byline, .author, .post-author');
    if (el) {
      var text = String(el.textContent || '').replace(/\s+/g, ' ').trim();
      if (text) return text.slice(0, 140);
    }
    return '';
  }

  function pageHost() {
    try {
      return String(location.hostname || '').replace(/^www\./, '');
    } catch (e) {
      return '';
    }
  }

  // Paragraph statistics; `paraLen` caches each paragraph's trimmed length so nested
  // candidates do not measure the same paragraph again.
  function stats(el, paraLen) {
    var ps = el.getElementsByTagName('p');
    var pCount = 0;
    var pText = 0;
    for (var i = 0; i < ps.length; i++) {
      var len = paraLen.get(ps[i]);
      if (len === undefined) {
        len = trimmedText(ps[i]).length;
        paraLen.set(ps[i], len);
      }
      if (len >= 24) {
        pCount++;
        pText += len;
      }
    }
    return { pCount: pCount, pText: pText };
  }

  function fullStats(el, paraLen) {
    var s = stats(el, paraLen);
    s.text = trimmedText(el).length;
    var links = el.getElementsByTagName('a');
    var linkText = 0;
    for (var i = 0; i < links.length; i++) linkText += trimmedText(links[i]).length;
    s.linkText = linkText;
    return s;
  }

  function score(el, paraLen) {
    var s = stats(el, paraLen);
    if (s.pCount < 3) return -Infinity;
    var text = trimmedText(el).length;
    var links = el.getElementsByTagName('a');
    var linkText = 0;
    for (var i = 0; i < links.length; i++) linkText += trimmedText(links[i]).length;
    var ratio = text > 0 ? linkText / text : 0;
    if (ratio > 0.5) return -Infinity;
    var hints = classAndId(el).toLowerCase();
    var bonus = 0;
    if (POSITIVE_RE.test(hints)) bonus += 40;
    if (NEGATIVE_RE.test(hints)) bonus -= 80;
    var tag = tagOf(el);
    if (tag === 'ARTICLE') bonus += 30;
    if (tag === 'MAIN') bonus += 20;
    return s.pText + 6 * s.pCount - 0.5 * linkText + bonus;
  }

  function insideSkipped(el, body) {
    for (var p = el.parentNode; p && p !== body; p = p.parentNode) {
      if (SKIPPED_TAGS[tagOf(p)]) return true;
    }
    return false;
  }

  function findContentRoot(body) {
    var paraLen = new Map();
    var direct = document.querySelector('article') || document.querySelector('main') || document.querySelector('[role="main"]');
    if (direct) {
      var ds = fullStats(direct, paraLen);
      if (ds.text >= 500 && ds.pCount >= 3) return direct;
    }
    var best = null;
    var bestScore = -Infinity;
    var all = body.getElementsByTagName('*');
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      if (!CANDIDATE_TAGS[tagOf(el)]) continue;
      if (insideSkipped(el, body)) continue;
      var sc = score(el, paraLen);
      if (sc > bestScore) {
        bestScore = sc;
        best = el;
      }
    }
    if (best && bestScore > 20) return best;
    return body;
  }

  // ---- cleaning ------------------------------------------------------------------

  function isHiddenDiv(el) {
    try {
      var cs = window.getComputedStyle(el);
      if (!cs) return false;
      return cs.display === 'none' || cs.visibility === 'hidden' || parseFloat(cs.opacity) === 0;
    } catch (e) {
      return false;
    }
  }

  function firstSrcsetUrl(value) {
    var s = String(value || '').trim();
    if (!s) return '';
    s = s.split(',')[0].trim();
    return s.split(/\s+/)[0] || '';
  }

  function imageSource(img) {
    var names = ['src', 'data-src', 'data-lazy-src', 'data-original'];
    var placeholder = '';
    for (var i = 0; i < names.length; i++) {
      var v = String(img.getAttribute(names[i]) || '').trim();
      if (!v) continue;
      // Lazy loaders keep a tiny inline placeholder in `src` until the picture scrolls
      // into view; the real address sits in one of the later attributes.
      if (i === 0 && /^data:/i.test(v)) {
        placeholder = v;
        continue;
      }
      return v;
    }
    return firstSrcsetUrl(img.getAttribute('srcset')) || firstSrcsetUrl(img.getAttribute('data-srcset')) || placeholder;
  }

  function absoluteUrl(src) {
    try {
      return new URL(src, document.baseURI || location.href).href;
    } catch (e) {
      return src;
    }
  }

  function hasKeptContent(el) {
    if (trimmedText(el)) return true;
    return !!el.querySelector('img, figure, table, hr');
  }

  function cleanInto(source, target, visited) {
    var child = source.firstChild;
    while (child) {
      var next = child.nextSibling;
      if (!visited.has(child)) {
        visited.add(child);
        cleanNode(child, target, visited);
      }
      child = next;
    }
  }

  function cleanNode(node, target, visited) {
    if (node.nodeType === 3) {
      var value = node.nodeValue || '';
      if (value.trim()) {
        target.appendChild(document.createTextNode(value));
      } else if (target.lastChild) {
        // A blank between two inline pieces is what keeps their words apart.
        target.appendChild(document.createTextNode(' '));
      }
      return;
    }
    if (node.nodeType !== 1) return;
    var tag = tagOf(node);
    if (DROPPED_TAGS[tag]) return;
    if (DROP_RE.test(classAndId(node))) return;
    if (tag === 'DIV' && isHiddenDiv(node)) return;

    if (tag === 'IMG') {
      var src = imageSource(node);
      if (!src) return;
      var img = document.createElement('img');
      img.setAttribute('src', absoluteUrl(src));
      if (node.hasAttribute('alt')) img.setAttribute('alt', node.getAttribute('alt'));
      img.setAttribute('loading', 'lazy');
      img.setAttribute('decoding', 'async');
      target.appendChild(img);
      return;
    }

    if (ALLOWED[tag]) {
      var copy = document.createElement(tag.toLowerCase());
      if (tag === 'A') {
        if (node.hasAttribute('href')) copy.setAttribute('href', node.getAttribute('href'));
        copy.setAttribute('target', '_self');
        copy.setAttribute('rel', 'noopener');
      } else if (tag === 'TIME' && node.hasAttribute('datetime')) {
        copy.setAttribute('datetime', node.getAttribute('datetime'));
      }
      cleanInto(node, copy, visited);
      if (NEVER_EMPTY[tag] || hasKeptContent(copy)) target.appendChild(copy);
      return;
    }

    cleanInto(node, target, visited);
  }

  function finishTree(article) {
    var h1s = article.querySelectorAll('h1');
    for (var i = 1; i < h1s.length; i++) {
      var h2 = document.createElement('h2');
      while (h1s[i].firstChild) h2.appendChild(h1s[i].firstChild);
      h1s[i].parentNode.replaceChild(h2, h1s[i]);
    }
    var ps = article.querySelectorAll('p');
    for (var j = 0; j < ps.length; j++) {
      var p = ps[j];
      if (!trimmedText(p) && !p.querySelector('img, br')) p.parentNode.removeChild(p);
    }
  }

  function clean(root) {
    var article = document.createElement('div');
    article.id = ARTICLE_ID;
    cleanInto(root, article, new Set());
    finishTree(article);
    return article;
  }

  function extract() {
    var body = document.body;
    if (!body) return null;
    var title = findTitle();
    var byline = findByline();
    var root = findContentRoot(body);
    var content = clean(root);
    if (!content.firstElementChild && trimmedText(content).length < 120) return null;
    var words = trimmedText(content).split(/\s+/).filter(function (w) {
      return w.length > 0;
    }).length;
    var minutes = Math.max(1, Math.round(words / 200));
    return { title: title, byline: byline, content: content, host: pageHost(), minutes: minutes };
  }

  // ---- presentation --------------------------------------------------------------

  function span(cls, text) {
    var s = document.createElement('span');
    s.className = cls;
    s.textContent = text;
    return s;
  }

  function buildHeader(article) {
    var header = document.createElement('header');
    header.className = 'velko-reader-header';
    var meta = document.createElement('div');
    meta.className = 'velko-reader-meta';
    meta.appendChild(span('velko-reader-host', article.host));
    meta.appendChild(span('velko-reader-dot', '·'));
    meta.appendChild(span('velko-reader-time', article.minutes + ' perc olvasás'));
    if (article.byline) {
      meta.appendChild(span('velko-reader-dot', '·'));
      meta.appendChild(span('velko-reader-byline', article.byline));
    }
    header.appendChild(meta);
    var h1 = document.createElement('h1');
    h1.className = 'velko-reader-title';
    h1.textContent = article.title || 'Olvasó nézet';
    header.appendChild(h1);
    return header;
  }

  function styleText() {
    var R = 'html.velko-reader #' + ROOT_ID;
    var A = R + ' #' + ARTICLE_ID;
    return [
      'html.velko-reader body > *:not(#' + ROOT_ID + '):not(#' + SIDE_BUTTON_ID + '){display:none !important;}',
      'html.velko-reader #' + STASH_ID + '{display:none !important;}',
      'html.velko-reader, html.velko-reader body{background:#faf9f7 !important;background-image:none !important;}',
      'html.velko-reader body{margin:0 !important;padding:0 !important;height:auto !important;min-height:100% !important;overflow:auto !important;}',
      R + ', ' + R + ' *{all:revert !important;}',
      R + '{display:block !important;box-sizing:border-box !important;max-width:720px !important;margin:0 auto !important;' +
        'padding:56px 24px 96px !important;background:#faf9f7 !important;color:#1f2024 !important;' +
        'font-family:"Iowan Old Style","Palatino Linotype",Palatino,Georgia,"Noto Serif","Times New Roman",serif !important;' +
        'font-size:19px !important;line-height:1.72 !important;text-align:left !important;-webkit-font-smoothing:antialiased !important;}',
      R + ' .velko-reader-header{display:block !important;margin:0 0 36px !important;padding:0 0 24px !important;border-bottom:1px solid rgba(31,32,36,0.12) !important;}',
      R + ' .velko-reader-meta{display:flex !important;flex-wrap:wrap !important;gap:8px !important;align-items:center !important;' +
        'font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif !important;font-size:13px !important;' +
        'line-height:1.4 !important;color:#6b6e76 !important;letter-spacing:0.01em !important;margin:0 0 14px !important;}',
      R + ' .velko-reader-host{font-weight:600 !important;color:#2e7d32 !important;}',
      R + ' .velko-reader-dot{opacity:0.6 !important;}',
      R + ' .velko-reader-title{display:block !important;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif !important;' +
        'font-size:34px !important;font-weight:700 !important;line-height:1.2 !important;letter-spacing:-0.01em !important;margin:0 !important;color:inherit !important;}',
      A + '{display:block !important;}',
      A + ' p{margin:0 0 1.15em !important;}',
      A + ' h2, ' + A + ' h3, ' + A + ' h4, ' + A + ' h5, ' + A + ' h6{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif !important;' +
        'line-height:1.3 !important;font-weight:700 !important;margin:1.8em 0 0.6em !important;color:inherit !important;}',
      A + ' h1{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif !important;font-size:28px !important;line-height:1.25 !important;margin:1.6em 0 0.6em !important;}',
      A + ' h2{font-size:25px !important;}',
      A + ' h3{font-size:21px !important;}',
      A + ' h4, ' + A + ' h5, ' + A + ' h6{font-size:18px !important;}',
      A + ' a{color:#2e7d32 !important;text-decoration:underline !important;text-decoration-thickness:1px !important;text-underline-offset:2px !important;}',
      A + ' img{display:block !important;max-width:100% !important;width:100% !important;height:auto !important;border-radius:6px !important;margin:1.4em 0 !important;}',
      A + ' figure{margin:1.6em 0 !important;}',
      A + ' figcaption{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif !important;font-size:14px !important;line-height:1.5 !important;color:#6b6e76 !important;margin-top:-0.6em !important;}',
      A + ' blockquote{margin:1.5em 0 !important;padding:0.2em 0 0.2em 1.1em !important;border-left:3px solid #2e7d32 !important;font-style:italic !important;color:inherit !important;}',
      A + ' ul, ' + A + ' ol{margin:0 0 1.15em !important;padding-left:1.5em !important;}',
      A + ' li{margin:0.3em 0 !important;}',
      A + ' hr{border:0 !important;border-top:1px solid rgba(31,32,36,0.15) !important;margin:2em 0 !important;}',
      A + ' pre{background:#1f2330 !important;color:#e6e7ea !important;padding:16px 18px !important;border-radius:8px !important;overflow:auto !important;' +
        'font-family:ui-monospace,"Cascadia Mono",Consolas,"DejaVu Sans Mono",monospace !important;font-size:14px !important;line-height:1.55 !important;margin:1.4em 0 !important;}',
      A + ' code{font-family:ui-monospace,"Cascadia Mono",Consolas,"DejaVu Sans Mono",monospace !important;font-size:14px !important;}',
      A + ' :not(pre) > code{background:rgba(31,35,48,0.08) !important;padding:0.1em 0.35em !important;border-radius:4px !important;}',
      A + ' pre code{background:transparent !important;color:inherit !important;padding:0 !important;}',
      A + ' table{border-collapse:collapse !important;width:100% !important;margin:1.4em 0 !important;font-size:16px !important;}',
      A + ' th, ' + A + ' td{border:1px solid rgba(31,32,36,0.15) !important;padding:6px 10px !important;text-align:left !important;vertical-align:top !important;}',
      A + ' th{font-weight:700 !important;}',
      A + ' dt{font-weight:700 !important;}',
      A + ' dd{margin:0 0 0.8em 1.5em !important;}',
      '@media (prefers-color-scheme: dark){' +
        'html.velko-reader, html.velko-reader body{background:#161719 !important;}' +
        R + '{background:#161719 !important;color:#e6e7ea !important;}' +
        R + ' .velko-reader-header{border-bottom-color:rgba(230,231,234,0.14) !important;}' +
        R + ' .velko-reader-meta{color:#9a9ea8 !important;}' +
        R + ' .velko-reader-host{color:#6dd28a !important;}' +
        A + ' a{color:#6dd28a !important;}' +
        A + ' blockquote{border-left-color:#6dd28a !important;}' +
        A + ' figcaption{color:#9a9ea8 !important;}' +
        A + ' hr{border-top-color:rgba(230,231,234,0.16) !important;}' +
        A + ' :not(pre) > code{background:rgba(230,231,234,0.10) !important;}' +
        A + ' th, ' + A + ' td{border-color:rgba(230,231,234,0.16) !important;}' +
        '}',
    ].join('\n');
  }

  function injectStyle() {
    if (document.getElementById(STYLE_ID)) return;
    var css = styleText();
    var canAdopt = false;
    try {
      canAdopt = 'adoptedStyleSheets' in document && typeof CSSStyleSheet === 'function' && typeof CSSStyleSheet.prototype.replaceSync === 'function';
    } catch (e) {
      canAdopt = false;
    }
    if (canAdopt) {
      try {
        var sheet = new CSSStyleSheet();
        sheet.replaceSync(css);
        document.adoptedStyleSheets = Array.prototype.slice.call(document.adoptedStyleSheets).concat([sheet]);
        window.__velko_reader_sheet = sheet;
        var marker = document.createElement('meta');
        marker.id = STYLE_ID;
        marker.setAttribute('data-velko-reader-sheet', 'adopted');
        document.documentElement.appendChild(marker);
        return;
      } catch (e) {
        window.__velko_reader_sheet = null;
      }
    }
    var style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent = css;
    (document.head || document.documentElement).appendChild(style);
  }

  function activate() {
    var body = document.body;
    if (!body) return false;
    var article = extract();
    if (!article) {
      console.log('VELKO reader: nem található értelmes cikk-tartalom az oldalon');
      return false;
    }

    var stash = document.createElement('div');
    stash.id = STASH_ID;
    stash.hidden = true;
    while (body.firstChild) stash.appendChild(body.firstChild);
    body.appendChild(stash);
    var sideButton = stash.querySelector('#' + SIDE_BUTTON_ID);
    if (sideButton && sideButton.parentNode === stash) {
      stash.replaceChild(document.createComment(BUTTON_PLACEHOLDER), sideButton);
      body.appendChild(sideButton);
    }

    injectStyle();

    var root = document.createElement('div');
    root.id = ROOT_ID;
    root.setAttribute('role', 'main');
    root.appendChild(buildHeader(article));
    root.appendChild(article.content);
    body.appendChild(root);
    document.documentElement.classList.add(ACTIVE_CLASS);
    window.__velko_reader_active = true;
    try {
      window.scrollTo(0, 0);
    } catch (e) {
      /* ignore */
    }
    return true;
  }

  function removeNode(node) {
    if (node && node.parentNode) node.parentNode.removeChild(node);
  }

  function deactivate() {
    removeNode(document.getElementById(STYLE_ID));
    var sheet = window.__velko_reader_sheet;
    if (sheet) {
      try {
        document.adoptedStyleSheets = Array.prototype.filter.call(document.adoptedStyleSheets, function (s) {
          return s !== sheet;
        });
      } catch (e) {
        /* ignore */
      }
    }
    window.__velko_reader_sheet = null;
    removeNode(document.getElementById(ROOT_ID));
    var stash = document.getElementById(STASH_ID);
    if (stash) {
      var parent = stash.parentNode || document.body;
      for (var c = stash.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 8 && c.nodeValue === BUTTON_PLACEHOLDER) {
          var btn = document.getElementById(SIDE_BUTTON_ID);
          if (btn && !stash.contains(btn)) stash.replaceChild(btn, c);
          else stash.removeChild(c);
          break;
        }
      }
      while (stash.firstChild) parent.insertBefore(stash.firstChild, stash);
      removeNode(stash);
    }
    var html = document.documentElement;
    html.classList.remove(ACTIVE_CLASS);
    if (html.getAttribute('class') === '') html.removeAttribute('class');
    window.__velko_reader_active = false;
  }

  function reducedMotion() {
    try {
      return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
    } catch (e) {
      return false;
    }
  }

  function toast(text) {
    try {
      removeNode(document.getElementById(FLASH_ID));
      var dark = false;
      try {
        dark = window.matchMedia('(prefers-color-scheme: dark)').matches;
      } catch (e) {
        dark = false;
      }
      var still = reducedMotion();
      var el = document.createElement('div');
      el.id = FLASH_ID;
      el.setAttribute('role', 'status');
      el.textContent = text;
      var base = [
        'all:initial', 'position:fixed', 'top:18px', 'left:50%', 'z-index:2147483647', 'pointer-events:none',
        'padding:9px 18px', 'border-radius:999px', 'white-space:nowrap', 'max-width:90vw', 'overflow:hidden', 'text-overflow:ellipsis',
        'font:500 14px/1.3 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif',
        'background:' + (dark ? 'rgba(40,42,46,0.96)' : 'rgba(255,255,255,0.97)'),
        'color:' + (dark ? '#f0f1f3' : '#1f2024'),
        'border:1px solid ' + (dark ? 'rgba(109,210,138,0.35)' : 'rgba(46,125,50,0.25)'),
        'box-shadow:0 8px 24px rgba(0,0,0,0.16)',
        'transition:' + (still ? 'none' : 'opacity 0.24s ease,transform 0.24s ease'),
      ];
      var hidden = base.concat(['opacity:0', 'transform:translate(-50%,' + (still ? '0' : '-8px') + ')']);
      var shown = base.concat(['opacity:1', 'transform:translate(-50%,0)']);
      var important = function (list) {
        return list.map(function (d) { return d + ' !important'; }).join(';');
      };
      // Through the style object: a page policy without 'unsafe-inline' refuses a style
      // attribute written as text.
      el.style.cssText = important(hidden);
      // Outside the body: the body's other children are hidden while reading.
      document.documentElement.appendChild(el);
      requestAnimationFrame(function () {
        el.style.cssText = important(shown);
      });
      setTimeout(function () {
        el.style.cssText = important(hidden);
        setTimeout(function () {
          removeNode(el);
        }, 240);
      }, 1600);
    } catch (e) {
      /* ignore */
    }
  }

  if (window.__velko_reader_active === true) {
    deactivate();
    toast('Olvasó nézet kikapcsolva');
    return;
  }
  try {
    if (activate()) toast('Olvasó nézet bekapcsolva');
    else toast('Ezen az oldalon nincs olvasható tartalom');
  } catch (err) {
    try {
      deactivate();
    } catch (e) {
      /* ignore */
    }
    console.warn('VELKO reader: aktiválás sikertelen', err);
    toast('Olvasó nézet nem indítható: ' + ((err && err.message) || 'ismeretlen hiba'));
  }
})();
