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

  var generic = null; // { css: text, scoped: [selector] }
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

  function wanted() {
    var want = [];
    if (!enabled || (site && site.off)) return want;
    if (generic && !(site && site.generic === false)) {
      if (generic.css) want.push(sheet('generic', generic.css));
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
  document.addEventListener('DOMContentLoaded', check);
  window.addEventListener('load', check);

  window.__velkoHiding = Object.freeze({
    generic: function (g) {
      generic = g;
      apply();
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
