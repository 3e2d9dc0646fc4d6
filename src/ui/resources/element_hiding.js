// VELKO element hiding: the style sheets of the filter lists' hiding rules, adopted by the
// document from our own world when it is created. An adopted sheet has no element in the
// page and is not in document.styleSheets, so the page's scripts neither find it there nor
// remove it with the DOM. Every hiding script of the content profile carries this part
// before its data; the generic sheet (main frames) and the host's part (its own
// selectors, the scoped generic selectors that do not hold on it, or no hiding at all)
// arrive in either order at the document's creation, and the last one settles the sheets.
(function () {
  'use strict';
  if (window.__velkoHiding) return;

  var generic = null; // { css: text, keyed: { token: css }, scoped: [selector] }
  // The keyed part of the generic sheet: a class's or id's rules apply once an element
  // with it is in the document. `seen` holds the tokens already looked up.
  var seen = Object.create(null);
  var keyedCss = [];
  var pending = [];
  var flushTimer = 0;
  var observer = null;
  var site = null; // { off: bool, generic: bool, css: text, excluded: [index into scoped] }
  var enabled = true;
  var mine = []; // the sheets adopted now
  var made = {}; // name -> { css: text, sheet: CSSStyleSheet }
  var indexOf = Array.prototype.indexOf;

  function sheet(name, css) {
    var m = made[name];
    if (!m) m = made[name] = { css: null, sheet: new CSSStyleSheet() };
    if (m.css !== css) {
      m.sheet.replaceSync(css);
      m.css = css;
    }
    return m.sheet;
  }

  function scopedCss() {
    var excluded = (site && site.excluded) || [];
    var out = [];
    for (var i = 0, d = 0; i < generic.scoped.length; i++) {
      if (d < excluded.length && excluded[d] === i) {
        d++;
        continue;
      }
      out.push(generic.scoped[i] + '{display:none!important}');
    }
    return out.join('\n');
  }

  function genericWanted() {
    return enabled && !(site && site.off) && !!generic && !(site && site.generic === false);
  }

  function wanted() {
    var want = [];
    if (!enabled || (site && site.off)) return want;
    if (genericWanted()) {
      if (generic.css) want.push(sheet('generic', generic.css));
      if (keyedCss.length) want.push(sheet('keyed', keyedCss.join('')));
      var scoped = scopedCss();
      if (scoped) want.push(sheet('scoped', scoped));
    }
    if (site && site.css) want.push(sheet('site', site.css));
    return want;
  }

  function apply() {
    try {
      var want = wanted();
      var current = document.adoptedStyleSheets;
      var kept = [];
      for (var i = 0; i < current.length; i++) if (indexOf.call(mine, current[i]) < 0) kept.push(current[i]);
      mine = want;
      document.adoptedStyleSheets = kept.concat(want);
    } catch (e) {
      /* no hiding rather than a broken page */
    }
  }

  // A page that sets its own list of adopted sheets drops ours with it: they are put
  // back once the document is parsed and once it has loaded.
  function check() {
    try {
      var current = document.adoptedStyleSheets;
      for (var i = 0; i < mine.length; i++) {
        if (indexOf.call(current, mine[i]) < 0) {
          apply();
          return;
        }
      }
    } catch (e) {
      /* ignore */
    }
  }
  function take(token) {
    if (seen[token]) return false;
    seen[token] = 1;
    var css = generic.keyed[token];
    if (typeof css !== 'string') return false;
    keyedCss.push(css);
    return true;
  }

  function note(el) {
    var hit = false;
    var id = el.id;
    if (id && typeof id === 'string') hit = take('#' + id) || hit;
    var classes = el.classList;
    if (classes) for (var i = 0; i < classes.length; i++) hit = take('.' + classes[i]) || hit;
    return hit;
  }

  function scan(root) {
    var hit = false;
    if (root.nodeType === 1) hit = note(root) || hit;
    if (!root.querySelectorAll) return hit;
    var found = root.querySelectorAll('[id],[class]');
    for (var i = 0; i < found.length; i++) hit = note(found[i]) || hit;
    return hit;
  }

  function flush() {
    flushTimer = 0;
    var roots = pending;
    pending = [];
    if (!genericWanted() || !generic.keyed) return;
    var hit = false;
    try {
      for (var i = 0; i < roots.length; i++) hit = scan(roots[i]) || hit;
    } catch (e) {
      /* ignore */
    }
    if (hit) apply();
  }

  function later(node) {
    pending.push(node);
    if (!flushTimer) flushTimer = setTimeout(flush, 0);
  }

  // Looks at the document as it is and then at every element added to it or given a new
  // class or id, in batches.
  function watch() {
    if (observer || !generic || !generic.keyed || typeof MutationObserver !== 'function') return;
    observer = new MutationObserver(function (records) {
      for (var i = 0; i < records.length; i++) {
        var r = records[i];
        if (r.type === 'attributes') later(r.target);
        else for (var j = 0; j < r.addedNodes.length; j++) if (r.addedNodes[j].nodeType === 1) later(r.addedNodes[j]);
      }
    });
    observer.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'id'] });
    later(document);
  }

  document.addEventListener('DOMContentLoaded', check);
  window.addEventListener('load', check);

  window.__velkoHiding = Object.freeze({
    generic: function (g) {
      generic = g;
      apply();
      watch();
    },
    site: function (s) {
      site = s;
      apply();
    },
    enable: function (on) {
      enabled = !!on;
      apply();
    },
  });
})();
