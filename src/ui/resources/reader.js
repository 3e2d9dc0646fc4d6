// VELKO olvasó mód — readability-szerű extrakció, dependency nélkül.
// Executed by the shell in the active tab's document on every reader request; each run
// toggles. Everything it creates lives in the document and is removed again on the way
// back, so the page returns to exactly the state it had. It reads only the DOM (it may run
// in a world of its own, apart from the page's scripts) and styles only through a
// constructed style sheet or style objects, which a page's style policy cannot block.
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
  var TEXT_PLACEHOLDER = 'velko-reader-text';

  // ---- element classes -------------------------------------------------------------

  function set(list) {
    var o = {};
    for (var i = 0; i < list.length; i++) o[list[i]] = 1;
    return o;
  }

  var ALLOWED = set([
    'P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'UL', 'OL', 'LI', 'HR', 'PRE', 'CODE', 'FIGURE',
    'FIGCAPTION', 'IMG', 'TABLE', 'CAPTION', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'TD', 'TH', 'STRONG', 'EM', 'B', 'I',
    'U', 'A', 'SPAN', 'BR', 'SUB', 'SUP', 'SMALL', 'MARK', 'DL', 'DT', 'DD', 'TIME', 'KBD', 'SAMP', 'VAR', 'Q',
    'CITE', 'ABBR', 'DEL', 'INS', 'S',
  ]);
  // Never content, whatever they hold.
  var SKIP_TAGS = set([
    'SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'IFRAME', 'OBJECT', 'EMBED', 'APPLET', 'SVG', 'CANVAS', 'VIDEO',
    'AUDIO', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'OPTION', 'NAV', 'MENU', 'DIALOG', 'LINK', 'META', 'HEAD',
    'MAP', 'DATALIST', 'OUTPUT', 'PROGRESS', 'METER',
  ]);
  // Text-level elements: their text belongs to the block around them.
  var INLINE = set([
    'A', 'ABBR', 'B', 'BDI', 'BDO', 'BR', 'CITE', 'CODE', 'DATA', 'DFN', 'EM', 'FONT', 'I', 'IMG', 'KBD', 'LABEL',
    'MARK', 'Q', 'S', 'SAMP', 'SMALL', 'SPAN', 'STRONG', 'SUB', 'SUP', 'TIME', 'TT', 'U', 'VAR', 'WBR', 'DEL',
    'INS', 'STRIKE', 'BIG', 'PICTURE', 'SOURCE', 'CENTER', 'NOBR', 'MATH',
  ]);
  // Blocks whose own text is a paragraph of the article.
  var TEXT_BLOCKS = set(['P', 'PRE', 'TD', 'BLOCKQUOTE']);
  // Containers that become a paragraph when they hold text but no blocks.
  var DIV_LIKE = set(['DIV', 'SECTION', 'ARTICLE', 'MAIN', 'CENTER', 'FONT', 'HEADER', 'FOOTER', 'ASIDE']);
  // Containers that are cut when what they hold does not look like prose.
  var CONDITIONAL = set(['DIV', 'SECTION', 'UL', 'OL', 'DL', 'TABLE', 'FORM', 'FIELDSET', 'ASIDE', 'HEADER', 'FOOTER', 'ARTICLE']);
  var NEVER_EMPTY = set(['HR', 'BR', 'IMG']);
  var KEEPS_STRUCTURE = set(['BODY', 'HTML', 'A', 'ARTICLE', 'MAIN', 'TABLE', 'TBODY', 'THEAD', 'TR', 'TD', 'TH', 'CODE', 'PRE', 'P', 'FIGURE', 'FIGCAPTION']);

  // Class and id hints, matched as whole words. A class like "post-body" or "adBox" is
  // split into its words first, so "ad" matches "ad-slot" but not "shadow", "heading"
  // or "non-ad-column" (a word right after "non" or "no" is a negation).
  var CLUTTER_WORDS = set([
    'share', 'sharing', 'sharebar', 'social', 'socials', 'advert', 'adverts', 'advertisement', 'advertising',
    'sponsor', 'sponsored', 'promo', 'promoted', 'promotion', 'cookie', 'cookies', 'consent', 'gdpr', 'banner',
    'newsletter', 'subscribe', 'subscription', 'related', 'recommend', 'recommended', 'recommendations',
    'breadcrumb', 'breadcrumbs', 'toolbar', 'sidebar', 'comment', 'comments', 'disqus', 'replies', 'nav',
    'navbar', 'navigation', 'menu', 'footer', 'masthead', 'popup', 'modal', 'pagination', 'pager', 'rss',
    'shoutbox', 'skyscraper', 'outbrain', 'taboola', 'agegate', 'signup', 'community', 'remark', 'combx',
    'widget', 'widgets', 'trending', 'overlay', 'paywall', 'header',
  ]);
  var AD_WORDS = set(['ad', 'ads', 'adv', 'adsense', 'adslot', 'adunit', 'dfp']);
  var POSITIVE_WORDS = set([
    'article', 'articles', 'body', 'content', 'contents', 'entry', 'hentry', 'main', 'page', 'post', 'text',
    'blog', 'story', 'prose', 'column', 'markdown', 'permalink', 'chapter',
  ]);
  var NEGATIVE_WORDS = set([
    'hidden', 'banner', 'combx', 'comment', 'comments', 'contact', 'foot', 'footer', 'footnote', 'masthead',
    'media', 'meta', 'outbrain', 'promo', 'related', 'scroll', 'share', 'shoutbox', 'sidebar', 'skyscraper',
    'sponsor', 'shopping', 'tags', 'tool', 'tools', 'widget', 'social', 'byline', 'author', 'nav', 'menu',
    'header', 'subscribe', 'newsletter', 'popup', 'ad', 'ads', 'advert', 'advertisement', 'breadcrumb',
    'breadcrumbs', 'cookie', 'disqus', 'recommended', 'teaser', 'card', 'cards', 'legends', 'gallery', 'carousel',
    'slideshow', 'popular', 'trending',
  ]);
  var BYLINE_WORDS = set(['byline', 'author', 'authors', 'dateline', 'writtenby', 'writer', 'creator']);
  var CLUTTER_ROLES = set(['navigation', 'menu', 'menubar', 'menuitem', 'complementary', 'alert', 'alertdialog', 'dialog', 'banner', 'contentinfo', 'search', 'tablist']);
  var MAYBE_WORDS = set(['article', 'body', 'content', 'main', 'column', 'post', 'entry', 'story', 'text', 'shadow']);

  // Upper-case tag names by the name the element reports: an HTML document already gives
  // them in upper case, other namespaces do not.
  var TAG_NAMES = Object.create(null);
  function tagOf(el) {
    var raw = el.tagName;
    if (!raw) return '';
    var tag = TAG_NAMES[raw];
    if (tag === undefined) tag = TAG_NAMES[raw] = String(raw).toUpperCase();
    return tag;
  }

  function attr(el, name) {
    var v = el.getAttribute(name);
    return v == null ? '' : String(v);
  }

  // Words that name page furniture only when the element is small: a "url-breadcrumb" or
  // "site-header" wrapper that holds the whole story is not furniture.
  var WEAK_CLUTTER = set([
    'breadcrumb', 'breadcrumbs', 'header', 'footer', 'nav', 'navbar', 'navigation', 'menu', 'sidebar', 'share',
    'sharing', 'social', 'related', 'widget', 'widgets', 'toolbar', 'banner', 'masthead', 'pagination', 'pager',
    'community', 'remark', 'trending', 'overlay', 'promo', 'promotion', 'recommend', 'recommended',
  ]);

  // Every hint word with what it says, as bits, so an element's words are looked up once.
  var HINT_POSITIVE = 1;
  var HINT_NEGATIVE = 2;
  var HINT_CLUTTER = 4; // furniture whatever its size
  var HINT_WEAK_CLUTTER = 8; // furniture only when small
  var HINT_MAYBE = 16; // a word that may also name the article
  var HINT_BYLINE = 32;
  var HINT_FLAGS = new Map();
  (function () {
    function mark(table, bit) {
      for (var w in table) HINT_FLAGS.set(w, (HINT_FLAGS.get(w) || 0) | bit);
    }
    mark(POSITIVE_WORDS, HINT_POSITIVE);
    mark(NEGATIVE_WORDS, HINT_NEGATIVE);
    for (var w in CLUTTER_WORDS) HINT_FLAGS.set(w, (HINT_FLAGS.get(w) || 0) | (WEAK_CLUTTER[w] ? HINT_WEAK_CLUTTER : HINT_CLUTTER));
    mark(MAYBE_WORDS, HINT_MAYBE);
    mark(BYLINE_WORDS, HINT_BYLINE);
  })();

  // What an element's class and id say, worked out once per element and kept for every
  // pass: the bits of its words ("postBody top_ad-slot" -> post, body, top, ad, slot),
  // whether one of its names starts with an ad word, and the weight the words give it.
  // Pages repeat the same class names on many elements: what a name says is worked out
  // once per name too.
  var NO_HINTS = { flags: 0, ad: false, weight: 0 };
  var hintCache = new Map();
  var hintsByName = new Map();

  function hintsOf(el) {
    var h = hintCache.get(el);
    if (h) return h;
    var raw = attr(el, 'class') + ' ' + attr(el, 'id');
    h = raw.length <= 1 ? NO_HINTS : hintsByName.get(raw);
    if (!h) {
      var flags = 0;
      var parts = raw.replace(/([a-z0-9])([A-Z])/g, '$1 $2').toLowerCase().split(/[^a-z0-9]+/);
      var negate = false;
      for (var i = 0; i < parts.length; i++) {
        var w = parts[i];
        if (!w) continue;
        if (w === 'non' || w === 'no' || w === 'not') {
          negate = true;
          continue;
        }
        if (!negate) flags |= HINT_FLAGS.get(w) || 0;
        negate = false;
      }
      // "ad" counts only as the first word of a class name or id: "ad-slot", "ads",
      // "adBox", never "load-ad-free" prose wrappers.
      var ad = false;
      var names = /ad|dfp/i.test(raw) ? raw.split(/\s+/) : [];
      for (var j = 0; j < names.length && !ad; j++) {
        var name = names[j];
        if (name && AD_WORDS[name.replace(/([a-z0-9])([A-Z])/g, '$1 $2').toLowerCase().split(/[^a-z0-9]+/)[0]]) ad = true;
      }
      var weight = (flags & HINT_POSITIVE ? 25 : 0) - (ad || flags & HINT_NEGATIVE ? 25 : 0);
      h = { flags: flags, ad: ad, weight: weight };
      hintsByName.set(raw, h);
    }
    hintCache.set(el, h);
    return h;
  }

  function classWeight(el) {
    return hintsOf(el).weight;
  }


  // Whether three of the first twelve paragraphs inside are long. The collection is read
  // item by item: its length would mean finding every paragraph of a large wrapper.
  function holdsProse(el) {
    var ps = el.getElementsByTagName('p');
    var long = 0;
    for (var i = 0; i < 12; i++) {
      var p = ps[i];
      if (!p) break;
      if (p.textContent.length >= 80 && ++long >= 3) return true;
    }
    return false;
  }

  // `flagged`: whether the element is one of those with a hiding or role attribute.
  function isClutter(el, tag, flagged) {
    if (KEEPS_STRUCTURE[tag]) return false;
    var role = flagged ? attr(el, 'role') : '';
    if (role && CLUTTER_ROLES[role.toLowerCase()]) return true;
    if (tag === 'ASIDE') return true;
    var h = hintsOf(el);
    var strong = h.ad || (h.flags & HINT_CLUTTER) !== 0;
    if (!strong && !(h.flags & HINT_WEAK_CLUTTER)) return false;
    if (h.flags & HINT_MAYBE) return false;
    if (strong) return true;
    return !holdsProse(el) && !holdsFormula(el);
  }

  // A formula is text of the article: formula renderers name their wrappers after their
  // own context menus ("CtxtMenu"), which says nothing about the page.
  function holdsFormula(el) {
    return !!el.getElementsByTagName('math')[0];
  }

  // Whether an element hides itself by its attributes: `hidden`, aria-hidden or an inline
  // style. The style object is built only where the inline style may hide.
  function hiddenByAttributes(el, tag) {
    if (el.hasAttribute('hidden')) return true;
    if (attr(el, 'aria-hidden') === 'true' && tag !== 'IMG' && tag !== 'FIGURE') return true;
    var inline = el.getAttribute('style');
    if (inline && /none|hidden/i.test(inline)) {
      var st = el.style;
      if (st && (st.display === 'none' || st.visibility === 'hidden')) return true;
    }
    return false;
  }

  // Containers whose computed style is asked whether they hide themselves: a box marked
  // by class or id (what style sheets hide is named), and only once it proves to hold
  // something, since asking costs more than anything else about an element.
  var STYLED_BOXES = set(['DIV', 'SECTION', 'ASIDE', 'FORM', 'UL']);

  function hiddenByStyle(el) {
    try {
      var cs = window.getComputedStyle(el);
      if (cs.display === 'none' || cs.opacity === '0') return true;
      // Visibility is inherited: only the element that hides itself counts. Sites that
      // hide the whole body until their scripts run are still read.
      if (cs.visibility !== 'hidden') return false;
      var parent = el.parentElement;
      return !!parent && parent !== document.body && window.getComputedStyle(parent).visibility !== 'hidden';
    } catch (e) {
      return false;
    }
  }

  // ---- metadata -------------------------------------------------------------------

  function collapse(s) {
    return String(s || '').replace(/\s+/g, ' ').trim();
  }

  // The first <meta> of each property and name, found in one pass over the document.
  var metaIndex = null;

  function metaContent(key, value) {
    if (!metaIndex) {
      metaIndex = new Map();
      var list = document.getElementsByTagName('meta');
      for (var i = 0; i < list.length; i++) {
        var m = list[i];
        var property = m.getAttribute('property');
        var name = m.getAttribute('name');
        if (property && !metaIndex.has('property=' + property)) metaIndex.set('property=' + property, m);
        if (name && !metaIndex.has('name=' + name)) metaIndex.set('name=' + name, m);
      }
    }
    var el = metaIndex.get(key + '=' + value);
    return el ? collapse(el.getAttribute('content')) : '';
  }

  function findTitle() {
    var t = metaContent('property', 'og:title') || metaContent('name', 'twitter:title');
    if (t) return t;
    var heads = document.getElementsByTagName('h1');
    for (var i = 0; i < heads.length; i++) {
      var h = collapse(heads[i].textContent);
      if (h) return h;
    }
    return collapse(document.title);
  }

  function findMetaByline() {
    return metaContent('name', 'author') || metaContent('property', 'article:author');
  }

  function findMarkedByline() {
    var el = document.querySelector('[rel="author"], .byline, .author, .post-author');
    return el ? collapse(el.textContent).slice(0, 140) : '';
  }

  function findSiteName() {
    return metaContent('property', 'og:site_name') || metaContent('name', 'application-name');
  }

  function pageHost() {
    try {
      return String(location.hostname || '').replace(/^www\./, '');
    } catch (e) {
      return '';
    }
  }

  // ---- analysis -------------------------------------------------------------------
  //
  // One walk over the body measures every element (text, link text, commas, the text of
  // its own inline runs) bottom-up, leaving out what is hidden or clutter. Text blocks then
  // hand their score to a few ancestors; the best-scored container, its near relatives
  // among its siblings included, is the article.

  var COMMA_RE = /[,，、،]/g;
  var NON_BLANK_RE = /\S/;
  // Only a run of white space is shorter once collapsed.
  var SPACE_RUN_RE = /\s\s/;

  function Stats() {
    this.text = 0;
    this.link = 0;
    this.commas = 0;
    this.inline = 0;
    this.inlineCommas = 0;
    this.blocks = 0;
    this.score = 0;
    this.cand = false;
    this.paras = 0;
    this.imgs = 0;
    this.lis = 0;
    this.inputs = 0;
    this.embeds = 0;
    this.headings = 0;
    this.weight = 0;
  }

  // The elements with an attribute that may hide them or give them a role, found by one
  // query rather than asked one by one.
  var FLAGGING_ATTRIBUTES = '[hidden], [aria-hidden], [style], [role]';
  var flaggedCache = null;

  function flaggedElements(body) {
    if (!flaggedCache) {
      flaggedCache = new Set();
      if (body.matches(FLAGGING_ATTRIBUTES)) flaggedCache.add(body);
      var list = body.querySelectorAll(FLAGGING_ATTRIBUTES);
      for (var i = 0; i < list.length; i++) flaggedCache.add(list[i]);
    }
    return flaggedCache;
  }

  function Analysis(pruneClutter) {
    this.prune = pruneClutter;
    this.flagged = flaggedElements(document.body);
    this.stats = new Map();
    this.paragraphs = [];
    this.runs = [];
    this.candidates = [];
  }

  // Measures `el` (its upper-case tag name `tag`) and what it holds; null when it is left
  // out.
  Analysis.prototype.walk = function (el, tag, inLink) {
    if (SKIP_TAGS[tag]) return null;
    var marked = el.hasAttributes();
    var flagged = marked && this.flagged.has(el);
    if (flagged && hiddenByAttributes(el, tag)) return null;
    if (this.prune && (marked || tag === 'ASIDE') && isClutter(el, tag, flagged)) return null;
    var paragraphsBefore = this.paragraphs.length;
    var runsBefore = this.runs.length;
    var st = new Stats();
    var link = inLink || (tag === 'A' && el.hasAttribute('href'));
    for (var c = el.firstChild; c; c = c.nextSibling) {
      var type = c.nodeType;
      if (type === 3) {
        var v = c.nodeValue;
        // Blank text between tags is the most common node of all.
        if (!v || !NON_BLANK_RE.test(v)) continue;
        var n = v.length;
        if (SPACE_RUN_RE.test(v)) n = v.replace(/\s+/g, ' ').length;
        var commas = v.indexOf(',') < 0 && !/[，、،]/.test(v) ? 0 : (v.match(COMMA_RE) || []).length;
        st.text += n;
        st.inline += n;
        st.commas += commas;
        st.inlineCommas += commas;
        if (link) st.link += n;
      } else if (type === 1) {
        var ct = tagOf(c);
        if (ct === 'IMG') {
          st.imgs++;
          continue;
        }
        var cs = this.walk(c, ct, link);
        if (!cs) {
          // Fields a reader fills in make a form. A button alone does not: widgets in the
          // text (a picture switcher, a "copy" button) have them too, and a hidden field
          // shows nothing.
          if (ct === 'INPUT' ? attr(c, 'type').toLowerCase() !== 'hidden' : ct === 'SELECT' || ct === 'TEXTAREA') st.inputs++;
          else if (ct === 'IFRAME' || ct === 'VIDEO' || ct === 'EMBED' || ct === 'OBJECT') st.embeds++;
          continue;
        }
        st.text += cs.text;
        st.link += cs.link;
        st.commas += cs.commas;
        st.paras += cs.paras;
        st.imgs += cs.imgs;
        st.lis += cs.lis;
        st.inputs += cs.inputs;
        st.embeds += cs.embeds;
        st.headings += cs.headings;
        if (INLINE[ct]) {
          st.inline += cs.text;
          st.inlineCommas += cs.commas;
        } else {
          st.blocks++;
        }
      }
    }
    if (tag === 'P') st.paras++;
    else if (tag === 'LI') st.lis++;
    else if (tag.length === 2 && tag.charAt(0) === 'H' && tag.charAt(1) >= '1' && tag.charAt(1) <= '6') st.headings++;
    if (marked && STYLED_BOXES[tag] && (st.text || st.imgs) && hiddenByStyle(el)) {
      // What it holds was measured already: its blocks are forgotten with it.
      this.paragraphs.length = paragraphsBefore;
      this.runs.length = runsBefore;
      return null;
    }
    this.stats.set(el, st);
    if (TEXT_BLOCKS[tag] || (DIV_LIKE[tag] && st.blocks === 0)) {
      if (st.text >= 25) this.paragraphs.push(el);
    } else if ((DIV_LIKE[tag] || tag === 'LI') && st.inline >= 25) {
      this.runs.push(el);
    }
    return st;
  };

  var LIST_PARTS = set(['UL', 'OL', 'LI', 'DL', 'DD', 'DT']);
  var TABLE_SECTIONS = set(['THEAD', 'TBODY', 'TFOOT']);

  var TAG_BASE = {
    DIV: 5, ARTICLE: 8, MAIN: 5, SECTION: 3, PRE: 3, TD: 3, BLOCKQUOTE: 3,
    ADDRESS: -3, OL: -3, UL: -3, DL: -3, DD: -3, DT: -3, LI: -3, FORM: -3,
    H1: -5, H2: -5, H3: -5, H4: -5, H5: -5, H6: -5, TH: -5,
  };
  // How much of a block's score each ancestor receives, nearest first.
  var DECAY = [1, 0.5, 0.3, 0.2, 0.15];

  Analysis.prototype.credit = function (el, points) {
    var body = document.body;
    var level = 0;
    for (var a = el; a && a.nodeType === 1 && level < DECAY.length; a = a.parentNode, level++) {
      var st = this.stats.get(a);
      if (!st) break;
      if (!st.cand) {
        st.cand = true;
        st.weight = classWeight(a);
        st.score = (TAG_BASE[tagOf(a)] || 0) + st.weight;
        this.candidates.push(a);
      }
      st.score += points * DECAY[level];
      if (a === body) break;
      // Text inside a box marked as something else (a gallery's captions, related
      // stories) says little about the container around that box.
      if (st.weight < 0) points *= 0.2;
    }
  };

  Analysis.prototype.scoreBlocks = function () {
    var i, el, st, len;
    for (i = 0; i < this.paragraphs.length; i++) {
      el = this.paragraphs[i];
      st = this.stats.get(el);
      len = st.text;
      if (st.link > len * 0.8 && len < 200) continue;
      this.credit(el.parentNode, 1 + st.commas + Math.min(Math.floor(len / 100), 3));
    }
    for (i = 0; i < this.runs.length; i++) {
      el = this.runs[i];
      st = this.stats.get(el);
      len = st.inline;
      // A list item's own text is a point made in a list: its list is the block.
      this.credit(tagOf(el) === 'LI' ? el.parentNode : el, 1 + st.inlineCommas + Math.min(Math.floor(len / 100), 3));
    }
  };

  Analysis.prototype.linkDensity = function (el) {
    var st = this.stats.get(el);
    if (!st || !st.text) return 0;
    return st.link / st.text;
  };

  Analysis.prototype.finalScore = function (el) {
    var st = this.stats.get(el);
    if (!st || !st.cand) return 0;
    return st.score * (1 - this.linkDensity(el));
  };

  Analysis.prototype.top = function () {
    var body = document.body;
    var ranked = [];
    for (var i = 0; i < this.candidates.length; i++) {
      var c = this.candidates[i];
      if (c === body || c === document.documentElement) continue;
      // A list is part of an article, never the article, and a table's body is not
      // a table: their containers are judged instead.
      var ct = tagOf(c);
      if (LIST_PARTS[ct] || TABLE_SECTIONS[ct]) continue;
      ranked.push({ el: c, score: this.finalScore(c) });
    }
    ranked.sort(function (a, b) {
      return b.score - a.score;
    });
    if (!ranked.length || ranked[0].score <= 0) return null;
    this.ranked = ranked;
    var top = ranked[0].el;
    var topScore = ranked[0].score;
    // Several strong candidates under one wrapper are parts of one article split into
    // sections: the wrapper that holds them is the article.
    var strong = [];
    for (var j = 1; j < ranked.length && j < 6; j++) {
      if (ranked[j].score >= topScore * 0.75) strong.push(ranked[j].el);
    }
    if (strong.length >= 3) {
      for (var a = top.parentNode; a && a !== body; a = a.parentNode) {
        var held = 0;
        for (var k = 0; k < strong.length; k++) if (a.contains(strong[k])) held++;
        if (held >= 3) {
          top = a;
          break;
        }
      }
    }
    // Climb while the container above scores better than the one below.
    var best = this.finalScore(top);
    for (var p = top.parentNode; p && p !== body && p.nodeType === 1; p = p.parentNode) {
      var ps = this.stats.get(p);
      if (!ps) break;
      var s = this.finalScore(p);
      if (s > best) {
        top = p;
        best = s;
        continue;
      }
      // A wrapper that adds nothing but itself is taken too, so siblings are judged at
      // the level where the page puts them. So is one that adds a "Read more" link or an
      // empty ad slot beside the text: the rest of the story is often one level up.
      var held = this.stats.get(top).text;
      if (ps.text <= held + 3 && ps.blocks === 1 || ps.text <= held + Math.min(40, held * 0.02)) {
        top = p;
        continue;
      }
      break;
    }
    // A best container holding no more than a notice's worth of text is weak evidence on a
    // page of short blocks (a landing page, a product page): the highest ancestor a few
    // levels up that scores nearly as well and holds far more prose, with few links, is
    // the article instead.
    var own = this.stats.get(top).text;
    if (own < 500) {
      var level = 0;
      var found = null;
      for (var q = top.parentNode; q && q !== body && level < 3; q = q.parentNode, level++) {
        var qs = this.stats.get(q);
        if (!qs) break;
        if (this.finalScore(q) >= best * 0.75 && qs.text >= own * 2 && this.linkDensity(q) < 0.25) found = q;
      }
      if (found) top = found;
    }
    return top;
  };

  function endsSentence(el) {
    return /[.!?。:;"”’)](\s|$)/.test(collapse(el.textContent).slice(-3) + ' ');
  }

  // The children of `parent` beside `top` that hold a block scoring at least half as
  // well as the best one. A section's text can sit so deep in wrappers that none of its
  // score reaches the section's own box, which then looks empty beside the top.
  Analysis.prototype.deepParts = function (top, parent) {
    var ranked = this.ranked;
    if (!ranked) return null;
    var strongAt = ranked[0].score * 0.5;
    var found = null;
    for (var i = 0; i < ranked.length && ranked[i].score >= strongAt; i++) {
      var a = ranked[i].el;
      while (a && a.parentNode !== parent) a = a.parentNode;
      if (!a || a === top) continue;
      if (!found) found = new Set();
      found.add(a);
    }
    return found;
  };

  // The top candidate and those of its siblings that look like more of the same.
  Analysis.prototype.gather = function (top) {
    var parent = top.parentNode;
    if (!parent || parent === document.documentElement || !this.stats.get(parent)) return [top];
    var topScore = this.finalScore(top);
    var threshold = Math.max(10, topScore * 0.2);
    var topClass = attr(top, 'class');
    var deep = this.deepParts(top, parent);
    var out = [];
    for (var s = parent.firstElementChild; s; s = s.nextElementSibling) {
      if (s === top) {
        out.push(s);
        continue;
      }
      var st = this.stats.get(s);
      if (!st) continue;
      if (deep && deep.has(s) && this.linkDensity(s) < 0.25) {
        out.push(s);
        continue;
      }
      var bonus = topClass && attr(s, 'class') === topClass ? topScore * 0.2 : 0;
      if (st.cand && this.finalScore(s) + bonus >= threshold) {
        out.push(s);
        continue;
      }
      var tag = tagOf(s);
      if (tag === 'P' || (DIV_LIKE[tag] && st.blocks === 0)) {
        var ld = this.linkDensity(s);
        if (st.text > 80 && ld < 0.25) out.push(s);
        else if (st.text > 0 && st.text <= 80 && ld === 0 && endsSentence(s)) out.push(s);
      }
    }
    return out;
  };

  // ---- cleaning -------------------------------------------------------------------

  function firstSrcsetUrl(value) {
    var s = String(value || '').trim();
    if (!s) return '';
    s = s.split(',')[0].trim();
    return s.split(/\s+/)[0] || '';
  }

  function imageSource(img) {
    var names = ['src', 'data-src', 'data-lazy-src', 'data-original', 'data-url', 'data-hi-res-src', 'data-lazy'];
    var placeholder = '';
    for (var i = 0; i < names.length; i++) {
      var v = attr(img, names[i]).trim();
      if (!v) continue;
      // Lazy loaders keep a tiny inline placeholder in `src` until the picture scrolls
      // into view; the real address sits in one of the later attributes.
      if (i === 0 && /^data:/i.test(v) && v.length < 2000) {
        placeholder = v;
        continue;
      }
      return v;
    }
    var srcset = firstSrcsetUrl(attr(img, 'srcset')) || firstSrcsetUrl(attr(img, 'data-srcset'));
    if (srcset) return srcset;
    var pic = img.parentNode;
    if (pic && tagOf(pic) === 'PICTURE') {
      for (var s = pic.firstElementChild; s; s = s.nextElementSibling) {
        if (tagOf(s) !== 'SOURCE') continue;
        var u = firstSrcsetUrl(attr(s, 'srcset')) || firstSrcsetUrl(attr(s, 'data-srcset'));
        if (u) return u;
      }
    }
    return placeholder;
  }

  function absoluteUrl(src) {
    try {
      return new URL(src, document.baseURI || location.href).href;
    } catch (e) {
      return src;
    }
  }

  function dimension(img, name) {
    var v = parseInt(attr(img, name), 10);
    return v > 0 ? v : 0;
  }

  // The size the page gives an image: its attributes, else what the loaded picture
  // measures. 0 when unknown.
  function naturalSize(img, lazy) {
    var w = dimension(img, 'width');
    var h = dimension(img, 'height');
    try {
      // What a lazy image has loaded so far is its placeholder, often a 1×1 pixel.
      if (!lazy && img.complete && img.naturalWidth > 0) {
        if (!w) w = img.naturalWidth;
        if (!h) h = img.naturalHeight;
      }
    } catch (e) {
      /* not loaded */
    }
    return { w: w, h: h };
  }

  function isTrackingPixel(img, size) {
    if ((size.w && size.w <= 2) || (size.h && size.h <= 2)) return true;
    var style = img.style;
    return !!(style && (style.width === '1px' || style.height === '1px' || style.width === '0px' || style.height === '0px'));
  }

  // What a copied piece holds, as bits: some text, a picture, a rule. A copy that holds
  // none of them is left out.
  var KEPT_TEXT = 1;
  var KEPT_IMAGE = 2;
  var KEPT_RULE = 4;

  function isDataTable(table) {
    if (attr(table, 'role') === 'presentation') return false;
    if (attr(table, 'datatable') === '0') return false;
    if (table.querySelector('caption, th, thead, tfoot, colgroup')) return true;
    if (attr(table, 'summary')) return true;
    if (table.querySelector('table')) return false;
    var rows = table.rows ? table.rows.length : 0;
    var cols = rows ? table.rows[0].cells.length : 0;
    return rows >= 10 || cols > 4 || rows * cols > 10;
  }

  function Cleaner(analysis, title, keepAll) {
    this.a = analysis;
    // Whole-page mode: nothing is cut for looking like furniture.
    this.keepAll = !!keepAll;
    this.title = normalizeTitle(title);
    this.titleDropped = false;
    this.byline = '';
    this.dataTables = new Set();
  }

  // Titles compared by their words: case, white space, punctuation and symbols aside.
  var TITLE_NOISE_RE = /[\s!-\/:-@[-`{-~\u00a1-\u00bf\u00d7\u00f7\u2000-\u206f\u20a0-\u20cf\u2100-\u214f\u2190-\u2bff\u2e00-\u2e7f\u3000-\u303f\ufe10-\ufe1f\ufe30-\ufe6f\uff00-\uff0f\uff1a-\uff20\uff3b-\uff40\uff5b-\uff65]+/g;

  function normalizeTitle(s) {
    return String(s || '').toLowerCase().replace(TITLE_NOISE_RE, ' ').trim();
  }

  // Whether an element, by what it holds, looks like a block of page furniture (link
  // lists, image strips, forms, embeds) rather than part of the text.
  Cleaner.prototype.isFurniture = function (el, tag) {
    var st = this.a.stats.get(el);
    if (!st) return false;
    if (tag === 'TABLE' && this.dataTables.has(el)) return false;
    var weight = classWeight(el);
    // A list's own lower base is for ranking containers; a short list in the text is
    // not furniture for it.
    var score = st.cand ? st.score - (LIST_PARTS[tag] ? TAG_BASE[tag] : 0) : 0;
    if (weight + score < 0) return true;
    if (st.commas >= 10) return false;
    var isList = tag === 'UL' || tag === 'OL' || tag === 'DL';
    if (!isList && st.lis > 0 && st.text > 0) {
      // A div that is mostly a list is judged as one.
      isList = st.blocks > 0 && st.paras === 0 && st.lis >= st.blocks;
    }
    var ld = this.a.linkDensity(el);
    var len = st.text;
    var inFigure = false;
    for (var p = el.parentNode; p && p !== document.body; p = p.parentNode) {
      if (tagOf(p) === 'FIGURE') {
        inFigure = true;
        break;
      }
    }
    if (st.imgs > 1 && st.paras / st.imgs < 0.5 && !inFigure && len < 200) return true;
    if (!isList && st.lis - 100 > st.paras) return true;
    if (st.inputs > Math.floor(st.paras / 3)) return true;
    // A short box is a label or a button's caption, unless it holds a formula.
    if (!isList && !inFigure && len < 25 && (st.imgs === 0 || st.imgs > 2) && st.headings === 0 && !holdsFormula(el)) return true;
    if (!isList && weight < 25 && ld > 0.2 && len > 0) return true;
    if (weight >= 25 && ld > 0.5) return true;
    if ((st.embeds === 1 && len < 75) || (st.embeds > 1 && len < 200)) return true;
    if (isList && ld > 0.6 && st.lis > 1) return true;
    return false;
  };

  Cleaner.prototype.isByline = function (el, marked) {
    if (this.byline || !marked) return false;
    var rel = attr(el, 'rel');
    var prop = attr(el, 'itemprop');
    if (rel !== 'author' && prop.indexOf('author') < 0 && !(hintsOf(el).flags & HINT_BYLINE)) return false;
    var st = this.a.stats.get(el);
    var text = collapse(el.textContent);
    if (!text || text.length >= 100 || (st && st.paras > 0)) return false;
    this.byline = text;
    return true;
  };

  // Copies what `source` holds into `target`; returns what was kept (KEPT_* bits).
  Cleaner.prototype.cleanInto = function (source, target) {
    var kept = 0;
    for (var child = source.firstChild; child; child = child.nextSibling) kept |= this.cleanNode(child, target);
    return kept;
  };

  Cleaner.prototype.cleanNode = function (node, target) {
    var type = node.nodeType;
    if (type === 3) {
      var value = node.nodeValue || '';
      if (NON_BLANK_RE.test(value)) {
        target.appendChild(document.createTextNode(value));
        return KEPT_TEXT;
      }
      // A blank between two inline pieces is what keeps their words apart.
      if (target.lastChild) target.appendChild(document.createTextNode(' '));
      return 0;
    }
    if (type !== 1) return 0;
    var tag = tagOf(node);
    if (tag === 'IMG') return this.copyImage(node, target);
    if (tag === 'PICTURE') {
      var inner = node.querySelector('img');
      return inner ? this.copyImage(inner, target) : 0;
    }
    // What the walk left out (hidden, clutter, never content) has no statistics.
    var st = this.a.stats.get(node);
    if (!st) return 0;
    if (tag === 'TABLE' && isDataTable(node)) this.dataTables.add(node);
    if (CONDITIONAL[tag] && !this.keepAll && this.isFurniture(node, tag)) return 0;
    var marked = node.hasAttributes();
    if (this.isByline(node, marked)) return 0;
    if (st.headings && tag.length === 2 && tag.charAt(0) === 'H' && tag.charAt(1) >= '1' && tag.charAt(1) <= '6') {
      if ((marked && classWeight(node) < 0) || this.a.linkDensity(node) > 0.33) return 0;
      if (!this.titleDropped && this.title && (tag === 'H1' || tag === 'H2')) {
        var h = normalizeTitle(node.textContent);
        if (h && h === this.title) {
          this.titleDropped = true;
          return 0;
        }
      }
    }

    if (ALLOWED[tag] && !(tag === 'TABLE' && !this.dataTables.has(node)) && !(LAYOUT_PARTS[tag] && !this.inDataTable(node))) {
      var copy = document.createElement(tag.toLowerCase());
      if (tag === 'A') {
        var href = attr(node, 'href');
        if (href && !/^\s*javascript:/i.test(href)) copy.setAttribute('href', href);
        copy.setAttribute('target', '_self');
        copy.setAttribute('rel', 'noopener');
      } else if (tag === 'TIME' && node.hasAttribute('datetime')) {
        copy.setAttribute('datetime', node.getAttribute('datetime'));
      } else if ((tag === 'TD' || tag === 'TH') && node.hasAttribute('colspan')) {
        copy.setAttribute('colspan', String(parseInt(node.getAttribute('colspan'), 10) || 1));
      }
      var kept = this.cleanInto(node, copy);
      if (tag === 'HR') kept |= KEPT_RULE;
      // A paragraph is kept for its text or pictures; a line break alone keeps nothing.
      if (tag === 'P' ? kept & (KEPT_TEXT | KEPT_IMAGE) : kept || NEVER_EMPTY[tag]) target.appendChild(copy);
      return tag === 'P' && !(kept & (KEPT_TEXT | KEPT_IMAGE)) ? 0 : kept;
    }
    // Everything else is flattened into the block around it. Blocks keep a line break
    // between them so their words do not run together.
    // MathML parts are pieces of one formula, in the line of the text around it.
    var block = !INLINE[tag] && node.namespaceURI !== MATHML_NS;
    if (block && target.lastChild && target.lastChild.nodeType === 3) target.appendChild(document.createElement('br'));
    var held = this.cleanInto(node, target);
    if (block && target.lastChild && target.lastChild.nodeType === 3 && tagOf(target) !== 'DIV') {
      target.appendChild(document.createTextNode(' '));
    }
    return held;
  };

  var MATHML_NS = 'http://www.w3.org/1998/Math/MathML';
  var LAYOUT_PARTS = set(['THEAD', 'TBODY', 'TFOOT', 'TR', 'TD', 'TH', 'CAPTION']);

  Cleaner.prototype.inDataTable = function (el) {
    for (var p = el.parentNode; p; p = p.parentNode) {
      if (tagOf(p) === 'TABLE') return this.dataTables.has(p);
    }
    return false;
  };

  Cleaner.prototype.copyImage = function (node, target) {
    var src = imageSource(node);
    if (!src) return 0;
    var size = naturalSize(node, src !== attr(node, 'src').trim());
    if (isTrackingPixel(node, size)) return 0;
    var img = document.createElement('img');
    // Lazy before the address is set: the picture is fetched when it comes into view.
    img.setAttribute('loading', 'lazy');
    img.setAttribute('decoding', 'async');
    img.setAttribute('src', absoluteUrl(src));
    if (node.hasAttribute('alt')) img.setAttribute('alt', node.getAttribute('alt'));
    // The declared size keeps a small picture small and reserves its space while loading;
    // the style sheet still caps it at the column's width.
    if (size.w && size.h) {
      img.setAttribute('width', String(size.w));
      img.setAttribute('height', String(size.h));
    }
    target.appendChild(img);
    return KEPT_IMAGE;
  };

  function finishTree(article) {
    var h1s = article.querySelectorAll('h1');
    for (var i = 1; i < h1s.length; i++) {
      var h2 = document.createElement('h2');
      while (h1s[i].firstChild) h2.appendChild(h1s[i].firstChild);
      h1s[i].parentNode.replaceChild(h2, h1s[i]);
    }
  }

  function articleFrom(nodes, analysis, title, keepAll) {
    var cleaner = new Cleaner(analysis, title, keepAll);
    var article = document.createElement('div');
    article.id = ARTICLE_ID;
    for (var i = 0; i < nodes.length; i++) {
      var n = nodes[i];
      var tag = tagOf(n);
      if (nodes.length > 1 && !ALLOWED[tag]) {
        var wrap = document.createElement('div');
        if (cleaner.cleanInto(n, wrap)) article.appendChild(wrap);
      } else if (nodes.length === 1) {
        cleaner.cleanInto(n, article);
      } else {
        cleaner.cleanNode(n, article);
      }
    }
    finishTree(article);
    return { content: article, byline: cleaner.byline };
  }

  function attempt(body, title, pruneClutter, whole) {
    var analysis = new Analysis(pruneClutter);
    if (!analysis.walk(body, tagOf(body), false)) return null;
    analysis.scoreBlocks();
    var top = whole ? null : analysis.top();
    var nodes = top ? analysis.gather(top) : [body];
    var result = articleFrom(nodes, analysis, title, whole);
    result.text = collapse(result.content.textContent);
    result.length = result.text.length;
    return result;
  }

  function extract() {
    var body = document.body;
    if (!body) return null;
    var title = findTitle();
    var result = attempt(body, title, true);
    // A page whose every wrapper carries a clutter word ("page-header-wrap") loses its
    // text to the first pass; the second judges by content alone.
    if (!result || result.length < 500) {
      var second = attempt(body, title, false);
      if (second && (!result || second.length > result.length * 1.5)) result = second;
    }
    // A page too small to have furniture worth cutting is read whole: a short note, a
    // single list, a few headings over pictures.
    if ((!result || result.length < 50) && collapse(body.textContent).length < 2000) {
      var whole = attempt(body, title, false, true);
      if (whole && (!result || whole.length > result.length)) result = whole;
    }
    if (!result) return null;
    var content = result.content;
    // Asked for on a page with nothing to read, the view has nothing to show.
    if (!result.length && !content.querySelector('img, table, pre')) return null;
    var words = result.length ? result.text.split(' ').length : 0;
    return {
      title: title,
      byline: findMetaByline() || result.byline || findMarkedByline(),
      site: findSiteName(),
      content: content,
      host: pageHost(),
      minutes: Math.max(1, Math.round(words / 200)),
    };
  }

  // ---- preferences ------------------------------------------------------------------
  //
  // The shell hands the saved look over as `__VELKO_READER_PREFS__` (the four "reader_"
  // settings) before running this script; every change in the toolbar is sent back as
  // "reader.pref" and kept in the profile. Values are checked here too: a page may have
  // set the global itself.

  var SIZES = [14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 28, 32];
  var WIDTHS = { narrow: '28em', medium: '34em', wide: '42em' };
  var CHOICES = {
    reader_font_family: ['serif', 'sans'],
    reader_line_width: ['narrow', 'medium', 'wide'],
    reader_color_scheme: ['system', 'light', 'sepia', 'dark'],
  };

  function readPrefs() {
    var p = {};
    try {
      p = window.__VELKO_READER_PREFS__ || {};
    } catch (e) {
      p = {};
    }
    var out = {};
    var size = Number(p.reader_font_size);
    out.reader_font_size = size >= SIZES[0] && size <= SIZES[SIZES.length - 1] ? Math.round(size) : 19;
    for (var key in CHOICES) {
      var v = typeof p[key] === 'string' ? p[key] : '';
      out[key] = CHOICES[key].indexOf(v) >= 0 ? v : CHOICES[key][0];
    }
    if (CHOICES.reader_line_width.indexOf(p.reader_line_width) < 0) out.reader_line_width = 'medium';
    return out;
  }

  function send(type, payload) {
    try {
      if (!window.ipc || typeof window.ipc.postMessage !== 'function') return;
      window.ipc.postMessage(JSON.stringify({ type: type, payload: payload }));
    } catch (e) {
      /* the shell is unreachable; the choice lasts for this page */
    }
  }

  function systemDark() {
    try {
      return !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
    } catch (e) {
      return false;
    }
  }

  function applyPrefs(root, prefs) {
    var scheme = prefs.reader_color_scheme === 'system' ? (systemDark() ? 'dark' : 'light') : prefs.reader_color_scheme;
    root.setAttribute('data-scheme', scheme);
    root.setAttribute('data-font', prefs.reader_font_family);
    root.setAttribute('data-width', prefs.reader_line_width);
    root.style.setProperty('--velko-reader-size', prefs.reader_font_size + 'px');
    root.style.setProperty('--velko-reader-measure', WIDTHS[prefs.reader_line_width]);
    if (root.parentNode) document.documentElement.setAttribute('data-velko-reader-scheme', scheme);
    var buttons = root.querySelectorAll('[data-pref]');
    for (var i = 0; i < buttons.length; i++) {
      var b = buttons[i];
      var key = b.getAttribute('data-pref');
      var val = b.getAttribute('data-value');
      if (key === 'reader_font_size') {
        var idx = SIZES.indexOf(prefs.reader_font_size);
        b.disabled = val === '-1' ? idx <= 0 : idx >= SIZES.length - 1;
      } else {
        var on = key === 'reader_color_scheme' ? val === scheme : prefs[key] === val;
        b.setAttribute('aria-pressed', on ? 'true' : 'false');
      }
    }
  }

  function changePref(root, key, value) {
    var prefs = readPrefs();
    if (key === 'reader_font_size') {
      var idx = SIZES.indexOf(prefs.reader_font_size);
      if (idx < 0) idx = SIZES.indexOf(19);
      idx = Math.max(0, Math.min(SIZES.length - 1, idx + (value === '1' ? 1 : -1)));
      prefs.reader_font_size = SIZES[idx];
      value = prefs.reader_font_size;
    } else if (CHOICES[key] && CHOICES[key].indexOf(value) >= 0) {
      prefs[key] = value;
    } else {
      return;
    }
    try {
      window.__VELKO_READER_PREFS__ = prefs;
    } catch (e) {
      /* read-only global: the change lasts for this view */
    }
    applyPrefs(root, prefs);
    send('reader.pref', { key: key, value: value });
  }

  // ---- presentation -----------------------------------------------------------------

  function span(cls, text) {
    var s = document.createElement('span');
    s.className = cls;
    s.textContent = text;
    return s;
  }

  function button(label, title, pref, value) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = 'velko-reader-btn';
    b.textContent = label;
    b.title = title;
    b.setAttribute('aria-label', title);
    if (pref) {
      b.setAttribute('data-pref', pref);
      b.setAttribute('data-value', value);
    }
    return b;
  }

  function group(label, items) {
    var g = document.createElement('div');
    g.className = 'velko-reader-group';
    g.setAttribute('role', 'group');
    g.setAttribute('aria-label', label);
    for (var i = 0; i < items.length; i++) g.appendChild(items[i]);
    return g;
  }

  function buildToolbar() {
    var bar = document.createElement('div');
    bar.className = 'velko-reader-toolbar';
    bar.setAttribute('role', 'toolbar');
    bar.setAttribute('aria-label', 'Olvasó nézet beállításai');
    bar.appendChild(group('Betűméret', [button('A−', 'Kisebb betű', 'reader_font_size', '-1'), button('A+', 'Nagyobb betű', 'reader_font_size', '1')]));
    bar.appendChild(group('Betűtípus', [button('Serif', 'Talpas betű', 'reader_font_family', 'serif'), button('Sans', 'Talpatlan betű', 'reader_font_family', 'sans')]));
    bar.appendChild(group('Sorhossz', [
      button('▯', 'Keskeny sorok', 'reader_line_width', 'narrow'),
      button('▭', 'Közepes sorok', 'reader_line_width', 'medium'),
      button('▬', 'Széles sorok', 'reader_line_width', 'wide'),
    ]));
    bar.appendChild(group('Színek', [
      button('Világos', 'Világos háttér', 'reader_color_scheme', 'light'),
      button('Szépia', 'Szépia háttér', 'reader_color_scheme', 'sepia'),
      button('Sötét', 'Sötét háttér', 'reader_color_scheme', 'dark'),
    ]));
    var close = button('✕', 'Olvasó nézet bezárása (Esc)');
    close.className = 'velko-reader-btn velko-reader-close';
    close.setAttribute('data-action', 'close');
    bar.appendChild(close);
    return bar;
  }

  function buildHeader(article) {
    var header = document.createElement('header');
    header.className = 'velko-reader-header';
    var meta = document.createElement('div');
    meta.className = 'velko-reader-meta';
    meta.appendChild(span('velko-reader-host', article.site || article.host));
    meta.appendChild(span('velko-reader-dot', '·'));
    meta.appendChild(span('velko-reader-time', article.minutes + ' perc olvasás'));
    if (article.byline) {
      meta.appendChild(span('velko-reader-dot', '·'));
      meta.appendChild(span('velko-reader-byline', article.byline.slice(0, 140)));
    }
    header.appendChild(meta);
    var h1 = document.createElement('h1');
    h1.className = 'velko-reader-title';
    h1.textContent = article.title || 'Olvasó nézet';
    header.appendChild(h1);
    return header;
  }

  var SANS = 'system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif';
  var SERIF = '"Iowan Old Style","Palatino Linotype",Palatino,Georgia,"Noto Serif","DejaVu Serif","Times New Roman",serif';
  var MONO = 'ui-monospace,"Cascadia Mono",Consolas,"DejaVu Sans Mono",monospace';
  // Page, text, faint text, accent, rule and toolbar colours of the three schemes.
  var SCHEME_COLORS = {
    light: ['#faf9f7', '#1f2024', '#5f626a', '#2e7d32', 'rgba(31,32,36,0.14)', 'rgba(250,249,247,0.94)'],
    sepia: ['#f4ecd8', '#3b2f20', '#6b5a43', '#7a4b12', 'rgba(59,47,32,0.16)', 'rgba(244,236,216,0.94)'],
    dark: ['#161719', '#e6e7ea', '#a3a7b0', '#6dd28a', 'rgba(230,231,234,0.16)', 'rgba(22,23,25,0.94)'],
  };

  function styleText() {
    var R = 'html.velko-reader #' + ROOT_ID;
    var A = R + ' #' + ARTICLE_ID;
    var rules = [
      'html.velko-reader body > *:not(#' + ROOT_ID + '):not(#' + SIDE_BUTTON_ID + '){display:none !important;}',
      'html.velko-reader #' + STASH_ID + '{display:none !important;}',
      'html.velko-reader, html.velko-reader body{background-image:none !important;}',
      // Sites that hide the page until their scripts have run must not hide the reader.
      'html.velko-reader body{margin:0 !important;padding:0 !important;height:auto !important;min-height:100% !important;overflow:auto !important;' +
        'visibility:visible !important;opacity:1 !important;}',
      R + ', ' + R + ' *{all:revert !important;}',
      R + '{display:block !important;visibility:visible !important;box-sizing:border-box !important;max-width:calc(var(--velko-reader-measure, 34em) + 48px) !important;margin:0 auto !important;' +
        'padding:24px 24px 96px !important;font-size:var(--velko-reader-size, 19px) !important;line-height:1.6 !important;' +
        'font-family:' + SERIF + ' !important;text-align:left !important;-webkit-font-smoothing:antialiased !important;overflow-wrap:break-word !important;}',
      R + '[data-font="sans"]{font-family:' + SANS + ' !important;}',
      R + ' .velko-reader-toolbar{display:flex !important;flex-wrap:wrap !important;gap:6px 12px !important;align-items:center !important;' +
        'position:sticky !important;top:0 !important;z-index:1 !important;padding:10px 0 !important;margin:0 0 28px !important;' +
        'font:500 13px/1.2 ' + SANS + ' !important;border-bottom:1px solid transparent !important;}',
      R + ' .velko-reader-group{display:inline-flex !important;gap:2px !important;}',
      R + ' .velko-reader-btn{all:revert !important;box-sizing:border-box !important;min-width:34px !important;height:30px !important;padding:0 9px !important;' +
        'border:1px solid transparent !important;border-radius:8px !important;background:transparent !important;color:inherit !important;' +
        'font:500 13px/1 ' + SANS + ' !important;cursor:pointer !important;}',
      R + ' .velko-reader-btn[aria-pressed="true"]{font-weight:700 !important;}',
      R + ' .velko-reader-btn:disabled{opacity:0.4 !important;cursor:default !important;}',
      R + ' .velko-reader-btn:focus-visible{outline:2px solid currentColor !important;outline-offset:1px !important;}',
      R + ' .velko-reader-close{margin-left:auto !important;}',
      R + ' .velko-reader-header{display:block !important;margin:0 0 36px !important;padding:0 0 24px !important;border-bottom:1px solid transparent !important;}',
      R + ' .velko-reader-meta{display:flex !important;flex-wrap:wrap !important;gap:8px !important;align-items:center !important;' +
        'font-family:' + SANS + ' !important;font-size:13px !important;line-height:1.4 !important;letter-spacing:0.01em !important;margin:0 0 14px !important;}',
      R + ' .velko-reader-host{font-weight:600 !important;}',
      R + ' .velko-reader-dot{opacity:0.6 !important;}',
      R + ' .velko-reader-title{display:block !important;font-family:' + SANS + ' !important;' +
        'font-size:34px !important;font-weight:700 !important;line-height:1.2 !important;letter-spacing:-0.01em !important;margin:0 !important;color:inherit !important;}',
      A + '{display:block !important;}',
      A + ' p{margin:0 0 1.1em !important;}',
      A + ' h2, ' + A + ' h3, ' + A + ' h4, ' + A + ' h5, ' + A + ' h6{font-family:' + SANS + ' !important;' +
        'line-height:1.3 !important;font-weight:700 !important;margin:1.8em 0 0.6em !important;color:inherit !important;}',
      A + ' h1{font-family:' + SANS + ' !important;font-size:1.45em !important;line-height:1.25 !important;margin:1.6em 0 0.6em !important;}',
      A + ' h2{font-size:1.3em !important;}',
      A + ' h3{font-size:1.12em !important;}',
      A + ' h4, ' + A + ' h5, ' + A + ' h6{font-size:1em !important;}',
      A + ' a{text-decoration:underline !important;text-decoration-thickness:1px !important;text-underline-offset:2px !important;}',
      // Pictures keep their own size up to the column's width: an emoji stays in its line.
      A + ' img{max-width:100% !important;height:auto !important;vertical-align:middle !important;}',
      A + ' img[width]{border-radius:0 !important;}',
      A + ' figure{margin:1.6em 0 !important;}',
      A + ' figure img{display:block !important;margin:0 auto !important;border-radius:6px !important;}',
      A + ' figcaption{font-family:' + SANS + ' !important;font-size:0.75em !important;line-height:1.5 !important;margin-top:0.5em !important;}',
      A + ' blockquote{margin:1.5em 0 !important;padding:0.2em 0 0.2em 1.1em !important;border-left:3px solid currentColor !important;font-style:italic !important;color:inherit !important;}',
      A + ' ul, ' + A + ' ol{margin:0 0 1.1em !important;padding-left:1.5em !important;}',
      A + ' li{margin:0.3em 0 !important;}',
      A + ' hr{border:0 !important;border-top:1px solid transparent !important;margin:2em 0 !important;}',
      A + ' pre{background:#1f2330 !important;color:#e6e7ea !important;padding:16px 18px !important;border-radius:8px !important;overflow:auto !important;' +
        'font-family:' + MONO + ' !important;font-size:14px !important;line-height:1.55 !important;margin:1.4em 0 !important;white-space:pre !important;}',
      A + ' code{font-family:' + MONO + ' !important;font-size:0.8em !important;}',
      A + ' pre code{background:transparent !important;color:inherit !important;padding:0 !important;font-size:inherit !important;}',
      A + ' table{border-collapse:collapse !important;width:100% !important;margin:1.4em 0 !important;font-size:0.85em !important;display:block !important;overflow-x:auto !important;}',
      A + ' th, ' + A + ' td{border:1px solid transparent !important;padding:6px 10px !important;text-align:left !important;vertical-align:top !important;}',
      A + ' th{font-weight:700 !important;}',
      A + ' dt{font-weight:700 !important;}',
      A + ' dd{margin:0 0 0.8em 1.5em !important;}',
    ];
    for (var name in SCHEME_COLORS) {
      var c = SCHEME_COLORS[name];
      var S = R + '[data-scheme="' + name + '"]';
      rules.push(
        'html.velko-reader[data-velko-reader-scheme="' + name + '"], html.velko-reader[data-velko-reader-scheme="' + name + '"] body{background-color:' + c[0] + ' !important;}',
        S + '{background:' + c[0] + ' !important;color:' + c[1] + ' !important;}',
        S + ' .velko-reader-toolbar{background:' + c[5] + ' !important;border-bottom-color:' + c[4] + ' !important;}',
        S + ' .velko-reader-btn:hover{border-color:' + c[4] + ' !important;}',
        S + ' .velko-reader-btn[aria-pressed="true"]{border-color:' + c[3] + ' !important;color:' + c[3] + ' !important;}',
        S + ' .velko-reader-header{border-bottom-color:' + c[4] + ' !important;}',
        S + ' .velko-reader-meta, ' + S + ' figcaption{color:' + c[2] + ' !important;}',
        S + ' .velko-reader-host, ' + S + ' #' + ARTICLE_ID + ' a{color:' + c[3] + ' !important;}',
        S + ' #' + ARTICLE_ID + ' blockquote{border-left-color:' + c[3] + ' !important;}',
        S + ' #' + ARTICLE_ID + ' hr{border-top-color:' + c[4] + ' !important;}',
        S + ' #' + ARTICLE_ID + ' :not(pre) > code{background:' + c[4] + ' !important;padding:0.1em 0.35em !important;border-radius:4px !important;}',
        S + ' #' + ARTICLE_ID + ' th, ' + S + ' #' + ARTICLE_ID + ' td{border-color:' + c[4] + ' !important;}'
      );
    }
    // Printing in reader mode prints the article alone, black on white.
    rules.push(
      '@media print{' +
        'html.velko-reader, html.velko-reader[data-velko-reader-scheme] body{background:#fff !important;}' +
        R + '{max-width:none !important;padding:0 !important;background:#fff !important;color:#000 !important;font-size:12pt !important;}' +
        R + ' .velko-reader-toolbar, #' + SIDE_BUTTON_ID + ', #' + FLASH_ID + '{display:none !important;}' +
        R + ' .velko-reader-meta, ' + R + ' figcaption, ' + A + ' a{color:#333 !important;}' +
        A + ' pre{background:#f4f4f4 !important;color:#000 !important;white-space:pre-wrap !important;}' +
        A + ' img, ' + A + ' figure, ' + A + ' pre, ' + A + ' blockquote{break-inside:avoid !important;}' +
        '}'
    );
    return rules.join('\n');
  }

  function injectStyle() {
    if (document.getElementById(STYLE_ID)) return !!window.__velko_reader_sheet;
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
        return true;
      } catch (e) {
        window.__velko_reader_sheet = null;
      }
    }
    var style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent = css;
    (document.head || document.documentElement).appendChild(style);
    return false;
  }

  // ---- keyboard ---------------------------------------------------------------------

  function isEditable(el) {
    if (!el || el.nodeType !== 1) return false;
    var tag = tagOf(el);
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || tag === 'BUTTON' || el.isContentEditable;
  }

  function onKey(e) {
    try {
      if (window.__velko_reader_active !== true || e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        leave();
      } else if (e.key === ' ' && !isEditable(e.target)) {
        e.preventDefault();
        e.stopPropagation();
        var step = Math.max(40, window.innerHeight - 80);
        window.scrollBy({ top: e.shiftKey ? -step : step, behavior: reducedMotion() ? 'auto' : 'smooth' });
      }
    } catch (err) {
      /* ignore */
    }
  }

  // The floating button styles itself inline with priority, out of a style sheet's reach:
  // it is hidden for the print and shown again after.
  var buttonDisplay = null;
  function showSideButton(show) {
    var btn = document.getElementById(SIDE_BUTTON_ID);
    if (!btn) return;
    if (!show && buttonDisplay === null) {
      buttonDisplay = [btn.style.getPropertyValue('display'), btn.style.getPropertyPriority('display')];
      btn.style.setProperty('display', 'none', 'important');
    } else if (show && buttonDisplay !== null) {
      if (buttonDisplay[0]) btn.style.setProperty('display', buttonDisplay[0], buttonDisplay[1]);
      else btn.style.removeProperty('display');
      buttonDisplay = null;
    }
  }

  function onPrint(e) {
    showSideButton(e.type === 'afterprint');
  }

  function onToolbarClick(e) {
    var t = e.target;
    while (t && t.nodeType === 1 && !t.hasAttribute('data-pref') && !t.hasAttribute('data-action')) t = t.parentNode;
    if (!t || t.nodeType !== 1) return;
    e.preventDefault();
    if (t.getAttribute('data-action') === 'close') {
      leave();
      return;
    }
    var root = document.getElementById(ROOT_ID);
    if (root) changePref(root, t.getAttribute('data-pref'), t.getAttribute('data-value'));
  }

  function leave() {
    deactivate();
    toast('Olvasó nézet kikapcsolva');
  }

  // ---- activation -------------------------------------------------------------------

  function activate() {
    var body = document.body;
    if (!body) return false;
    // Read before anything changes: asked later, the position would mean laying the page
    // out again.
    var scrolled = window.pageXOffset !== 0 || window.pageYOffset !== 0;
    var article = extract();
    if (!article) {
      console.log('VELKO reader: nem található értelmes cikk-tartalom az oldalon');
      return false;
    }

    var adopted = injectStyle();
    var stash = document.createElement('div');
    stash.id = STASH_ID;
    stash.hidden = true;
    if (adopted) {
      // The adopted sheet hides the body's elements where they are: moving a large page
      // (its frames reload when moved) costs far more than the extraction. Only the text
      // lying loose in the body is set aside, each piece's place held by a comment.
      for (var t = body.firstChild; t; ) {
        var nextNode = t.nextSibling;
        if (t.nodeType === 3 && t.nodeValue.trim()) {
          body.replaceChild(document.createComment(TEXT_PLACEHOLDER), t);
          stash.appendChild(t);
        }
        t = nextNode;
      }
    } else {
      while (body.firstChild) stash.appendChild(body.firstChild);
    }
    body.appendChild(stash);
    var sideButton = stash.querySelector('#' + SIDE_BUTTON_ID);
    if (sideButton && sideButton.parentNode === stash) {
      stash.replaceChild(document.createComment(BUTTON_PLACEHOLDER), sideButton);
      body.appendChild(sideButton);
    }

    var root = document.createElement('div');
    root.id = ROOT_ID;
    root.setAttribute('role', 'main');
    var toolbar = buildToolbar();
    toolbar.addEventListener('click', onToolbarClick);
    root.appendChild(toolbar);
    root.appendChild(buildHeader(article));
    root.appendChild(article.content);
    applyPrefs(root, readPrefs());
    body.appendChild(root);
    var html = document.documentElement;
    html.classList.add(ACTIVE_CLASS);
    html.setAttribute('data-velko-reader-scheme', root.getAttribute('data-scheme'));
    window.__velko_reader_active = true;
    window.__velko_reader_keys = onKey;
    document.addEventListener('keydown', onKey, true);
    window.__velko_reader_print = onPrint;
    window.addEventListener('beforeprint', onPrint);
    window.addEventListener('afterprint', onPrint);
    if (scrolled) {
      try {
        window.scrollTo(0, 0);
      } catch (e) {
        /* ignore */
      }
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
    if (typeof window.__velko_reader_keys === 'function') {
      document.removeEventListener('keydown', window.__velko_reader_keys, true);
    }
    window.__velko_reader_keys = null;
    if (typeof window.__velko_reader_print === 'function') {
      window.removeEventListener('beforeprint', window.__velko_reader_print);
      window.removeEventListener('afterprint', window.__velko_reader_print);
      showSideButton(true);
    }
    window.__velko_reader_print = null;
    removeNode(document.getElementById(ROOT_ID));
    var stash = document.getElementById(STASH_ID);
    if (stash) {
      var parent = stash.parentNode || document.body;
      // Loose text set aside goes back to the places its comments held, in order.
      if (stash.firstChild && parent) {
        var holders = [];
        for (var h = parent.firstChild; h; h = h.nextSibling) {
          if (h.nodeType === 8 && h.nodeValue === TEXT_PLACEHOLDER) holders.push(h);
        }
        for (var k = 0; k < holders.length && stash.firstChild && stash.firstChild.nodeType === 3; k++) {
          parent.replaceChild(stash.firstChild, holders[k]);
        }
      }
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
    html.removeAttribute('data-velko-reader-scheme');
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

  // Styled through the style object: a page policy without 'unsafe-inline' blocks style
  // attributes, not the object model.
  function setStyles(el, decls) {
    for (var name in decls) el.style.setProperty(name, decls[name], 'important');
  }

  function toast(text) {
    try {
      removeNode(document.getElementById(FLASH_ID));
      var dark = systemDark();
      var scheme = document.documentElement.getAttribute('data-velko-reader-scheme');
      if (scheme) dark = scheme === 'dark';
      var still = reducedMotion();
      var el = document.createElement('div');
      el.id = FLASH_ID;
      el.setAttribute('role', 'status');
      el.textContent = text;
      setStyles(el, {
        all: 'initial', position: 'fixed', top: '18px', left: '50%', 'z-index': '2147483647', 'pointer-events': 'none',
        padding: '9px 18px', 'border-radius': '999px', 'white-space': 'nowrap', 'max-width': '90vw', overflow: 'hidden',
        'text-overflow': 'ellipsis', font: '500 14px/1.3 ' + SANS,
        background: dark ? 'rgba(40,42,46,0.96)' : 'rgba(255,255,255,0.97)',
        color: dark ? '#f0f1f3' : '#1f2024',
        border: '1px solid ' + (dark ? 'rgba(109,210,138,0.35)' : 'rgba(46,125,50,0.25)'),
        'box-shadow': '0 8px 24px rgba(0,0,0,0.16)',
        transition: still ? 'none' : 'opacity 0.24s ease,transform 0.24s ease',
        opacity: '0', transform: 'translate(-50%,' + (still ? '0' : '-8px') + ')',
      });
      // Outside the body: the body's other children are hidden while reading.
      document.documentElement.appendChild(el);
      requestAnimationFrame(function () {
        setStyles(el, { opacity: '1', transform: 'translate(-50%,0)' });
      });
      setTimeout(function () {
        setStyles(el, { opacity: '0', transform: 'translate(-50%,' + (still ? '0' : '-8px') + ')' });
        setTimeout(function () {
          removeNode(el);
        }, 240);
      }, 1600);
    } catch (e) {
      /* ignore */
    }
  }

  if (window.__velko_reader_active === true) {
    leave();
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
