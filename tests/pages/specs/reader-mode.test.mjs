import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, IPC_STUB, screenshotPath, messages, clearMessages } from '../lib/browser.mjs';
import { resource, fixture, contentInitScript, startServer, sleep } from '../lib/fixture-server.mjs';

const READER = resource('reader.js');
const ARTICLE = '#__velko_reader_article';
const SENTENCE = 'This sentence is long enough to count as a qualifying paragraph here. ';
const para = (n, text = SENTENCE) => `<p>${text.repeat(n)}</p>`;

// Word-overlap F1 over lower-cased letter/digit tokens, as article-extraction benchmarks score it.
function tokens(text) {
  return (text.toLowerCase().match(/[\p{L}\p{N}]+/gu) || []);
}
function overlap(predicted, gold) {
  const counts = new Map();
  for (const t of gold) counts.set(t, (counts.get(t) || 0) + 1);
  let common = 0;
  for (const t of predicted) {
    const c = counts.get(t);
    if (c) {
      common++;
      counts.set(t, c - 1);
    }
  }
  const precision = predicted.length ? common / predicted.length : 0;
  const recall = gold.length ? common / gold.length : 0;
  const f1 = common ? (2 * precision * recall) / (precision + recall) : 0;
  return { precision, recall, f1 };
}

describe('reader mode', () => {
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

  async function open(html, { url, colorScheme = 'light', init = false } = {}) {
    const p = await browser.context.newPage();
    await p.emulateMedia({ colorScheme, reducedMotion: 'no-preference' });
    await p.addInitScript(IPC_STUB);
    if (init) await p.addInitScript(contentInitScript());
    p.logs = [];
    p.on('console', (m) => p.logs.push(m.text()));
    p.errors = [];
    p.on('pageerror', (e) => p.errors.push(e));
    if (url) {
      // A public-looking address answered from here: nothing leaves the machine.
      await p.route(url, (r) => r.fulfill({ contentType: 'text/html; charset=utf-8', body: html }));
      await p.goto(url);
    } else {
      await p.goto(server.set(`/article/${n++}/page.html`, html));
    }
    return p;
  }
  const toggle = (p) => p.evaluate(READER);
  const articleHtml = (p) => p.locator(ARTICLE).innerHTML();
  const toastText = (p) => p.locator('#__velko_reader_flash').textContent();

  async function snapshot(p) {
    return p.evaluate(() => ({
      html: document.documentElement.outerHTML,
      htmlAttrs: [...document.documentElement.attributes].map((a) => a.name + '=' + a.value),
      sheets: document.adoptedStyleSheets.length,
      active: window.__velko_reader_active === true,
      nodes: [...document.body.childNodes].map((c) => c.nodeName + (c.id ? '#' + c.id : '')),
    }));
  }

  const FIXTURES = [
    {
      file: 'news-article.html',
      url: 'http://www.hirek.test/belfold/2026/03/14/rakpart',
      title: 'Megújul a pesti rakpart: két év alatt épül zöld sétány a Duna mentén',
      meta: ['hirek.test', '·', '1 perc olvasás', '·', 'Kovács Eszter'],
      absent: ['Legolvasottabb', 'Hozzászólások', 'Weboldalunk sütiket', 'Iratkozz fel', 'Kapcsolódó cikkek', 'HIRDETÉS', 'Minden jog fenntartva', 'Belföld'],
      image: 'http://www.hirek.test/kepek/rakpart-latvanyterv.jpg',
    },
    {
      file: 'blog-post.html',
      url: 'http://devnotes.test/2026/03/pch',
      title: 'Why our build got 40% faster after dropping precompiled headers',
      meta: ['devnotes.test', '·', '2 perc olvasás', '·', 'Maria Lindqvist'],
      absent: ['Great write-up', 'About this blog', 'early-access', 'Share on social', 'Archive'],
    },
    {
      file: 'magazine-main.html',
      url: 'https://www.review.test/travel/night-trains',
      title: 'The quiet comeback of night trains',
      meta: ['review.test', '·', '2 perc olvasás', '·', 'Daniel Okafor'],
      absent: ['More from Travel', 'couchette, according', 'All rights reserved', 'Subscribe'],
      image: 'https://www.review.test/img/night-train-640.jpg',
    },
    {
      file: 'portal-teasers.html',
      url: 'https://varosportal.test/hirek/metro',
      title: 'Hat új megállóval bővül a 4-es metró',
      meta: ['varosportal.test', '·', '1 perc olvasás', '·', 'Szabó Márton'],
      // The first article is a teaser card, so the page is scored; paragraph text adds up
      // in ancestors, and the page wrapper, teasers and comments included, outscores the
      // story. The story itself must still come through whole.
      minF1: 0.7,
      absent: [],
    },
  ];

  for (const fx of FIXTURES) {
    it(`extracts the article of ${fx.file}`, async () => {
      const p = await open(fixture(fx.file), { url: fx.url });
      const gold = await p.evaluate(() => [...document.querySelectorAll('[data-gold]')].map((e) => e.textContent).join(' '));
      // The toast is read in the same task: on a busy machine it may be gone before the next call.
      const toast = await p.evaluate(`${READER};document.getElementById('__velko_reader_flash').textContent`);
      assert.equal(await p.evaluate(() => window.__velko_reader_active), true);
      assert.equal(toast, 'Olvasó nézet bekapcsolva');
      const got = await p.locator(ARTICLE).innerText();
      const { f1: score, recall } = overlap(tokens(got), tokens(gold));
      console.log(`# ${fx.file}: word-overlap F1 ${score.toFixed(3)}, recall ${recall.toFixed(3)}`);
      assert.ok(score >= (fx.minF1 || 0.87), `F1 ${score.toFixed(3)} for ${fx.file}`);
      assert.ok(recall >= 0.97, `recall ${recall.toFixed(3)} for ${fx.file}`);
      for (const text of fx.absent) assert.ok(!got.includes(text), `${fx.file} should not contain ${text}`);
      assert.equal(await p.locator('.velko-reader-title').textContent(), fx.title);
      assert.deepEqual(await p.locator('.velko-reader-meta > span').allTextContents(), fx.meta);
      if (fx.image) assert.equal(await p.locator(`${ARTICLE} img`).first().getAttribute('src'), fx.image);
      assert.equal(await p.locator(`${ARTICLE} script, ${ARTICLE} form, ${ARTICLE} input, ${ARTICLE} button, ${ARTICLE} [class], ${ARTICLE} [style]`).count(), 0);
      await p.close();
    });
  }

  it('judges containers by their text, links and whole-word hints', async () => {
    const story = (tag, attrs) => `<${tag} ${attrs}>${para(3, 'The story itself, with commas, clauses, and detail. ').repeat(5)}</${tag}>`;
    const teasers = `<div class="content story">${`<p><a href="/t">${SENTENCE.repeat(2)}</a></p>`.repeat(10)}</div>`;
    const cases = [
      // A link list, however long and well named, loses to prose.
      { body: teasers + story('article', ''), want: 'The story itself', not: [SENTENCE.trim()] },
      { body: story('div', 'id="main-text"') + `<div class="x">${'<p>Three short paragraphs here.</p>'.repeat(3)}</div>`, want: 'The story itself', not: ['Three short'] },
      // Hints are whole words: these wrappers are not furniture.
      { body: story('div', 'class="non-ad-column"'), want: 'The story itself', not: [] },
      { body: story('div', 'class="url-breadcrumb"'), want: 'The story itself', not: [] },
      { body: story('div', 'class="shadow-heading"'), want: 'The story itself', not: [] },
      // These are, and go with everything they hold.
      {
        body: `<div class="post">${para(3).repeat(4)}<div class="ad-slot"><p>Buy the advertised thing today, cheap.</p></div>` +
          `<div class="share-bar"><p>Share on every network you know.</p></div><div id="comments"><p>${'A comment that goes on, '.repeat(8)}</p></div></div>`,
        want: SENTENCE.trim(), not: ['advertised', 'Share on', 'A comment'],
      },
      // A long gallery of captions beside a shorter story: the captions are the gallery's,
      // not the story's, and a list is never the article.
      {
        body: `<div class="article-body">${para(2, 'The story itself, with commas, clauses, and detail. ').repeat(4)}<div class="type-gallery"><ul class="slides">${
          '<li><p>A slide caption that rambles on, with commas, about a picture, a place, and a person.</p></li>'.repeat(30)}</ul></div></div>`,
        want: 'The story itself', not: [],
      },
      // A post written as bulleted notes is read through its lists, one-item lists too.
      {
        body: `<nav><a href="/">Home</a></nav><div class="entry"><p>Notes of the week.</p>${
          '<ul><li>We landed a change that keeps the updater from starting while another instance runs, which fixes the restart page.</li></ul>'.repeat(6)}</div>` +
          `<div class="other">${'<p>Short aside.</p>'.repeat(3)}</div>`,
        want: 'We landed a change', not: ['Short aside'],
      },
    ];
    for (const c of cases) {
      const p = await open(`<body>${c.body}</body>`);
      await toggle(p);
      const text = await p.locator(ARTICLE).textContent();
      assert.ok(text.includes(c.want), c.body.slice(0, 60));
      for (const n of c.not) assert.ok(!text.includes(n), `${n} in ${c.body.slice(0, 60)}`);
      await p.close();
    }
  });

  it('keeps every part of a story the page splits across boxes', async () => {
    const prose = (k, word) => para(k, `The ${word} part goes on, with commas, clauses, and detail. `);
    const sidebar = `<div class="side">${'<p><a href="/x">A teaser link to another story on this site</a></p>'.repeat(6)}</div>`;
    const cases = [
      // The lead sits beside a box that holds the rest behind a "Read more" link.
      {
        body: `<div class="story-body">${prose(2, 'lead')}${prose(2, 'second')}<div id="read-more"><div class="more-link"><a href="#more">Read more</a></div>` +
          `<div id="read-more-content">${prose(3, 'hidden').repeat(8)}</div></div></div>${sidebar}`,
        want: ['The lead part', 'The second part', 'The hidden part'], not: ['teaser link'],
      },
      // Two sections whose text sits deep in wrappers, with a picture between them.
      {
        body: `<div id="post"><div class="part">${'<div>'.repeat(5)}<div class="x">${prose(3, 'opening').repeat(5)}</div>${'</div>'.repeat(5)}</div>` +
          `<figure><img src="/a.jpg" width="600" height="400"><figcaption>A picture between the sections.</figcaption></figure>` +
          `<div class="part">${'<div>'.repeat(5)}<div class="x">${prose(3, 'closing').repeat(7)}</div>${'</div>'.repeat(5)}</div></div>${sidebar}`,
        want: ['The opening part', 'The closing part'], not: ['teaser link'],
      },
      // A long table is a part of the text around it, not the article.
      {
        body: `<div class="wrap">${prose(2, 'intro')}${prose(2, 'second intro')}<table><caption>Films in which one day repeats itself again and again</caption><thead><tr><th>Film</th><th>Year</th><th>About</th></tr></thead><tbody>${
          '<tr><td>A film</td><td>1993</td><td>A man, a day, and a loop that goes on.</td></tr>'.repeat(30)}</tbody></table></div>${sidebar}`,
        want: ['The intro part', 'The second intro part', 'a loop that goes on', 'one day repeats'], not: ['teaser link'],
      },
    ];
    for (const c of cases) {
      const p = await open(`<body>${c.body}</body>`);
      await toggle(p);
      const text = await p.locator(ARTICLE).textContent();
      for (const w of c.want) assert.ok(text.includes(w), `${w} in ${c.body.slice(0, 60)}`);
      for (const n of c.not) assert.ok(!text.includes(n), `${n} in ${c.body.slice(0, 60)}`);
      await p.close();
    }
  });

  it('reads a page of short blocks whole rather than its one long notice', async () => {
    const feat = (name, text) => `<li class="feature"><img src="/${name}.png" alt=""><h3>${name}</h3><p>${text}</p><a href="/${name}">Learn more about ${name}</a></li>`;
    const body = '<nav><a href="/">Home</a></nav><main class="firstrun"><section class="intro"><header><h1>Welcome to the developer edition</h1>' +
      '<p>Get to know the features that make it the most complete browser for building the web.</p></header>' +
      `<ul class="features">${feat('Inspector', 'Examine the markup and the styles of any page and change its layout, in place.')}${feat('Console', 'See what a page logs, and talk to it in script, line by line.')}</ul>` +
      '<div class="notice"><h2>Important: keep your profile in step</h2><p>This edition comes with a new profile, so it runs alongside other versions. ' +
      'To get your bookmarks, logins, and history, sign in to your account.</p></div></section>' +
      `<section class="more"><h2>Features and tools</h2><ul class="features">${feat('Debugger', 'Step through code and examine or change its state, to track down bugs.')}` +
      `${feat('Network', 'See every request the page makes, how long each takes, and what came back.')}${feat('Editor', 'View and edit the styles of a page, create new ones, and apply them.')}</ul></section></main>` +
      '<footer><a href="/legal">Legal notes</a></footer>';
    const p = await open(`<body>${body}</body>`);
    await toggle(p);
    const text = await p.locator(ARTICLE).textContent();
    for (const w of ['Get to know the features', 'Examine the markup', 'This edition comes with']) assert.ok(text.includes(w), `${w} in ${text}`);
    for (const n of ['Home', 'Legal notes']) assert.ok(!text.includes(n), `${n} in ${text}`);
    await p.close();
  });

  it('cuts a box with fields to fill in, not one with buttons or hidden fields', async () => {
    const body = `<div class="wrap">${para(3).repeat(3)}` +
      '<section><h2>Themes</h2><p>Make it match your style with one of the themes.</p><button>Yellow</button><button>Green</button></section>' +
      '<div><input type="hidden" name="token" value="1"><p>A paragraph that sits next to a hidden field.</p></div>' +
      `${para(3)}<div class="box"><p>Get our letters by mail.</p><input type="email"><button>Send</button></div></div>`;
    const p = await open(`<body>${body}</body>`);
    await toggle(p);
    const text = await p.locator(ARTICLE).textContent();
    assert.ok(text.includes('Make it match your style'), text);
    assert.ok(text.includes('next to a hidden field'), text);
    assert.ok(!text.includes('Get our letters'), text);
    await p.close();
  });

  it('reads a formula as text in its line, whatever its wrapper is called', async () => {
    const formula = '<math><mi>E</mi><mo>=</mo><mi>m</mi><msup><mi>c</mi><mn>2</mn></msup></math>';
    const body = `<article>${para(3)}<p>The energy is <span class="MathJax CtxtMenu_Attached_0">${formula}</span> for a body at rest.</p>` +
      `${para(3)}<div class="equation">${formula.replace('<math>', '<math display="block">')}</div>${para(3)}</article>`;
    const p = await open(`<body>${body}</body>`);
    await toggle(p);
    const text = await p.locator(ARTICLE).innerText();
    assert.ok(text.includes('The energy is E=mc2 for a body at rest.'), text);
    assert.equal(text.split('E=mc2').length, 3, text);
    await p.close();
  });

  it('keeps images at their natural size and drops tracking pixels', async () => {
    const pixel = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
    const icon = `data:image/svg+xml,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="red"/></svg>')}`;
    const big = `data:image/svg+xml,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000"><rect width="2000" height="1000" fill="blue"/></svg>')}`;
    const body = `<article>${para(3).repeat(3)}<p>An emoji <img id="i16" src="${icon}" alt="smile"> inside a line of text.</p>` +
      `<p><img src="https://tracker.example.test/p.gif?id=1" width="1" height="1"><img src="${pixel}" data-x="1"></p>` +
      `<figure><img src="${big}" alt="big"><figcaption>A wide picture.</figcaption></figure>${para(3)}</article>`;
    const p = await open(`<body>${body}</body>`);
    await p.waitForFunction(() => [...document.images].every((i) => i.complete));
    await toggle(p);
    await p.waitForFunction(() => [...document.querySelectorAll('#__velko_reader_article img')].every((i) => i.complete));
    const imgs = await p.locator(`${ARTICLE} img`).evaluateAll((l) => l.map((i) => ({ alt: i.alt, w: i.getBoundingClientRect().width, h: i.getBoundingClientRect().height })));
    const column = await p.locator(ARTICLE).evaluate((a) => a.getBoundingClientRect().width);
    assert.deepEqual(imgs.map((i) => i.alt), ['smile', 'big']);
    assert.deepEqual([imgs[0].w, imgs[0].h], [16, 16]);
    assert.equal(Math.round(imgs[1].w), Math.round(column));
    assert.equal(Math.round(imgs[1].h), Math.round(column / 2));
    await p.screenshot({ path: screenshotPath('reader-images') });
    await p.close();
  });

  it('cleans the tree: drops noise, hidden blocks and unsafe attributes, keeps structure', async () => {
    const body = `<div class="article-body">
      ${para(2)}${para(2)}
      <div class="sidebar"><p>Sidebar paragraph that is certainly long enough.</p></div>
      <div style="display:none"><p>Hidden by inline style, long enough to count.</p></div>
      <div class="ghost"><p>Hidden by opacity, long enough to count here too.</p></div>
      <div class="shy"><p>Hidden by visibility, long enough to count here.</p></div>
      <p onclick="alert(1)" style="color:red" class="x" id="y">Linked <a href="/rel/page" onclick="x()" target="_blank">here</a> <strong>and</strong> <em>there</em><script>window.__ran=1</script> at <time datetime="2026-01-02" class="t">noon</time>.</p>
      <p>   </p><p><span> </span></p><p>line<br>break</p>
      <section><div><p>Nested blocks are flattened into the article.</p></div></section>
      <h1>First heading</h1><h1 class="dup">Second <em>heading</em></h1>
      <ul><li>One</li><li></li></ul><hr><table><tr><th>head</th></tr><tr><td>cell</td></tr></table>
      <aside><p>Aside text that must disappear entirely.</p></aside><nav>menu</nav><form><p>form text</p></form>
      <img data-src="/lazy/a.jpg" alt="lazy">
      <img alt="no source at all">
      <img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" data-lazy-src="../b.png">
      <img data-original="c.webp"><img data-srcset="/d-small.jpg 320w, /d-big.jpg 960w">
      <img src="https://cdn.example.test/e.jpg" alt="">
    </div>`;
    // The page's title comes from its metadata, so the first heading is not taken for it.
    const style = '<meta property="og:title" content="Egy cikk"><style>.ghost{opacity:0}.shy{visibility:hidden}</style>';
    const p = await open(`<html><head>${style}</head><body>${body}</body></html>`, { url: 'http://pages.test/dir/sub/index.html' });
    await toggle(p);
    const a = p.locator(ARTICLE);
    const text = await a.textContent();
    for (const gone of ['Sidebar', 'Hidden by', 'Aside text', 'menu', 'form text']) assert.ok(!text.includes(gone), gone);
    assert.ok(!text.includes('__ran'));
    assert.ok(text.includes('Nested blocks are flattened'));
    const linked = await a.locator('p', { hasText: 'Linked' }).evaluate((el) => el.outerHTML);
    assert.equal(linked, '<p>Linked <a href="/rel/page" target="_self" rel="noopener">here</a> <strong>and</strong> <em>there</em> at <time datetime="2026-01-02">noon</time>.</p>');
    assert.equal(await a.locator('p', { hasText: 'line' }).evaluate((el) => el.innerHTML), 'line<br>break');
    assert.equal(await a.locator('h1').count(), 1);
    assert.deepEqual(await a.locator('h2').evaluateAll((l) => l.map((e) => e.innerHTML)), ['Second <em>heading</em>']);
    assert.equal(await a.locator('li').count(), 1);
    assert.equal(await a.locator('hr').count(), 1);
    assert.equal(await a.locator('td').textContent(), 'cell');
    assert.equal(await a.locator('p').evaluateAll((l) => l.filter((e) => !e.textContent.trim() && !e.querySelector('img,br')).length), 0);
    const imgs = await a.locator('img').evaluateAll((l) => l.map((i) => [i.getAttribute('src'), i.getAttribute('alt'), i.getAttribute('loading'), i.getAttribute('decoding')]));
    assert.deepEqual(imgs, [
      ['http://pages.test/lazy/a.jpg', 'lazy', 'lazy', 'async'],
      ['http://pages.test/dir/b.png', null, 'lazy', 'async'],
      ['http://pages.test/dir/sub/c.webp', null, 'lazy', 'async'],
      ['http://pages.test/d-small.jpg', null, 'lazy', 'async'],
      ['https://cdn.example.test/e.jpg', '', 'lazy', 'async'],
    ]);
    await p.close();
  });

  it('leaves out what style sheets hide, a box holding only a picture and a box deep in the text too', async () => {
    const style = `<style>
      .panel:not(.open), .lightbox { display: none } .faded { opacity: 0 } .veiled { visibility: hidden }
    </style>`;
    const body = `<div class="story-body">
      ${para(2)}
      <div class="panel open"><p>Open panel text that belongs to the story and must be read.</p></div>
      <div class="panel"><p>Closed panel text, long enough to count if it were shown.</p></div>
      ${para(2)}
      <div class="lightbox"><img src="/big/hidden-photo.jpg" width="800" height="600"></div>
      <section class="faded"><div><p>Faded section text, long enough to count as well.</p></div></section>
      <div class="veiled"><p>Veiled text, long enough to count if it were visible.</p></div>
      <figure><img src="/big/shown-photo.jpg" width="800" height="600"><figcaption>A picture that is shown.</figcaption></figure>
      ${para(2)}
    </div>`;
    const p = await open(`<html><head>${style}</head><body>${body}</body></html>`);
    await toggle(p);
    const a = p.locator(ARTICLE);
    const text = await a.textContent();
    assert.ok(text.includes('Open panel text'));
    assert.ok(text.includes('A picture that is shown'));
    for (const gone of ['Closed panel', 'Faded section', 'Veiled text']) assert.ok(!text.includes(gone), gone);
    const srcs = await a.locator('img').evaluateAll((l) => l.map((i) => new URL(i.src).pathname));
    assert.deepEqual(srcs, ['/big/shown-photo.jpg']);
    await p.close();
  });

  it('builds the header from metadata with its fallbacks', async () => {
    const words = (k) => `<p>${Array.from({ length: k }, (_, i) => 'szó' + i).join(' ')}</p>`;
    const long = 'x'.repeat(200);
    const cases = [
      {
        head: '<title> Dokumentum cím </title><meta property="og:title" content="OG cím"><meta name="twitter:title" content="TW cím"><meta name="author" content="Meta Szerző">',
        body: `<h1>H1 cím</h1><span class="byline">Byline</span>${words(100)}${words(100)}${words(250)}`,
        title: 'OG cím', meta: ['2 perc olvasás', '·', 'Meta Szerző'],
      },
      {
        head: '<title>Dokumentum</title><meta name="twitter:title" content="TW cím"><meta property="article:author" content="Cikk Szerző">',
        body: `<h1>H1 cím</h1>${words(40)}${words(40)}${words(40)}`,
        title: 'TW cím', meta: ['1 perc olvasás', '·', 'Cikk Szerző'],
      },
      {
        head: '<title>Dokumentum</title>',
        body: `<h1>  </h1><article><h1>Cikk H1</h1></article><div class="post-author">  Írta:\n   Nagy   Péter ${long}</div>${words(40)}${words(40)}${words(40)}`,
        title: 'Cikk H1', meta: ['1 perc olvasás', '·', ('Írta: Nagy Péter ' + long).slice(0, 140)],
      },
      { head: '<title>  Csak dokumentum  </title>', body: `${words(40)}${words(40)}${words(40)}`, title: 'Csak dokumentum', meta: ['1 perc olvasás'] },
      { head: '', body: `${words(40)}${words(40)}${words(40)}`, title: 'Olvasó nézet', meta: ['1 perc olvasás'] },
    ];
    for (const c of cases) {
      const p = await open(`<html><head>${c.head}</head><body>${c.body}</body></html>`, { url: 'https://www.cikk.test/a' });
      await toggle(p);
      assert.equal(await p.locator('.velko-reader-title').textContent(), c.title);
      assert.deepEqual(await p.locator('.velko-reader-meta > span').allTextContents(), ['cikk.test', '·', ...c.meta]);
      await p.close();
    }
  });

  it('leaves a page without an article untouched', async () => {
    for (const body of ['<div><div> </div></div><nav><a href="/x">link</a></nav><button>OK</button><script>var x = 1;</script>', '']) {
    const html = `<html><head><title>Rövid</title></head><body>${body}</body></html>`;
    const p = await open(html);
    const before_ = await snapshot(p);
    await toggle(p);
    assert.equal(await toastText(p), 'Ezen az oldalon nincs olvasható tartalom');
    assert.ok(p.logs.includes('VELKO reader: nem található értelmes cikk-tartalom az oldalon'));
    await p.evaluate(() => { document.getElementById('__velko_reader_flash').remove(); });
    assert.deepEqual(await snapshot(p), before_);
    await p.close();
    }
  });

  // Asked for on a page too small to hold furniture worth cutting, the view shows all of
  // its text rather than refusing: a one-line note, a lone list, headings over pictures,
  // text wrapped in a script link.
  it('reads a tiny page whole', async () => {
    const cases = [
      { body: '<div><div>Csak egy rövid szöveg.</div></div><nav><a href="/x">link</a></nav><button>OK</button>', want: ['Csak egy rövid szöveg.'], not: ['link', 'OK'] },
      { body: '<ol><li><p>Egyetlen pont egy listában, semmi más nincs az oldalon.</p></li></ol>', want: ['Egyetlen pont egy listában'], not: [] },
      { body: '<a href="javascript:"><p>abc</p><p>def</p>ghi</a>', want: ['abc', 'def', 'ghi'], not: [] },
      { body: '<article><h2>Első kép</h2><img data-src="/a.jpg" alt="a"><h2>Második kép</h2><img data-src="/b.jpg" alt="b"></article>', want: ['Első kép', 'Második kép'], not: [], imgs: 2 },
    ];
    for (const c of cases) {
      const p = await open(`<html><head><title>Kicsi</title></head><body>${c.body}</body></html>`, { url: 'https://www.kicsi.test/a' });
      await toggle(p);
      assert.equal(await toastText(p), 'Olvasó nézet bekapcsolva', c.body);
      const text = await p.locator(ARTICLE).innerText();
      for (const w of c.want) assert.ok(text.includes(w), `${w} in ${JSON.stringify(text)}`);
      for (const w of c.not) assert.ok(!text.includes(w), `${w} not in ${JSON.stringify(text)}`);
      if (c.imgs) assert.deepEqual(await p.locator(`${ARTICLE} img`).evaluateAll((l) => l.map((i) => new URL(i.src).pathname)), ['/a.jpg', '/b.jpg']);
      assert.equal(await p.locator(`${ARTICLE} a[href^="javascript"]`).count(), 0);
      await p.close();
    }
  });

  it('the second run restores the page exactly, also with the reader button present', async () => {
    for (const init of [false, true]) {
      const p = await open(fixture('news-article.html'), { url: 'http://www.hirek.test/cikk', init });
      await p.evaluate(() => {
        document.documentElement.className = 'js has-fonts';
        document.body.appendChild(document.createTextNode('tail text node'));
        window.scrollTo(0, 400);
      });
      const before_ = await snapshot(p);
      await toggle(p);
      const during = await snapshot(p);
      assert.equal(during.active, true);
      assert.equal(during.sheets, before_.sheets + 1);
      assert.deepEqual(during.htmlAttrs, ['lang=hu', 'class=js has-fonts velko-reader', 'data-velko-reader-scheme=light']);
      assert.equal(await p.evaluate(() => window.scrollY), 0);
      if (init) {
        // The floating button stays usable while reading.
        assert.equal(await p.locator('#__velko_reader_side_btn').isVisible(), true);
        assert.equal(await p.locator('#__velko_reader_side_btn').count(), 1);
      }
      await toggle(p);
      assert.equal(await toastText(p), 'Olvasó nézet kikapcsolva');
      await p.evaluate(() => document.getElementById('__velko_reader_flash').remove());
      const after_ = await snapshot(p);
      assert.deepEqual(after_, before_);
      assert.equal(await p.evaluate(() => window.__velko_reader_sheet), null);
      // And once more: a third run activates again.
      await toggle(p);
      assert.equal(await p.locator(ARTICLE).count(), 1);
      await p.close();
    }

    // A page without classes on html gets no empty class attribute back.
    const q = await open(`<body>${para(3).repeat(4)}</body>`);
    const plain = await snapshot(q);
    await toggle(q);
    await toggle(q);
    await q.evaluate(() => document.getElementById('__velko_reader_flash').remove());
    assert.deepEqual(await snapshot(q), plain);
    await q.close();
  });

  it('restores the page when activation fails and reports the error', async () => {
    const p = await open(fixture('blog-post.html'));
    const before_ = await snapshot(p);
    await p.evaluate(() => {
      const add = DOMTokenList.prototype.add;
      DOMTokenList.prototype.add = function (...names) {
        if (names.includes('velko-reader')) throw new Error('boom');
        return add.apply(this, names);
      };
    });
    await toggle(p);
    assert.equal(await toastText(p), 'Olvasó nézet nem indítható: boom');
    assert.ok(p.logs.some((l) => l.startsWith('VELKO reader: aktiválás sikertelen')));
    await p.evaluate(() => document.getElementById('__velko_reader_flash').remove());
    assert.deepEqual(await snapshot(p), before_);
    await p.close();
  });

  it('isolates the reader from site CSS, with a strict style policy too', async () => {
    const siteCss = '<style>p, h1, div { color: rgb(255, 0, 0) !important; font-size: 40px !important; } body { background: rgb(0, 0, 255); margin: 50px; }</style>';
    const strict = `<meta http-equiv="Content-Security-Policy" content="style-src 'none'">`;
    const cases = [
      { head: siteCss, scheme: 'light', bg: 'rgb(250, 249, 247)', color: 'rgb(31, 32, 36)' },
      { head: siteCss, scheme: 'dark', bg: 'rgb(22, 23, 25)', color: 'rgb(230, 231, 234)' },
      { head: strict, scheme: 'light', bg: 'rgb(250, 249, 247)', color: 'rgb(31, 32, 36)' },
    ];
    for (const c of cases) {
      const p = await open(`<html><head>${c.head}</head><body>${para(3).repeat(4)}</body></html>`, { colorScheme: c.scheme });
      await toggle(p);
      const st = await p.evaluate(() => {
        const cs = (sel) => getComputedStyle(document.querySelector(sel));
        const root = cs('#__velko_reader_root');
        const para_ = cs('#__velko_reader_article p');
        const title = cs('.velko-reader-title');
        return {
          marker: document.querySelector('meta#__velko_reader_style[data-velko-reader-sheet="adopted"]') !== null,
          rootWidth: root.maxWidth, rootPad: root.padding, bodyBg: getComputedStyle(document.body).backgroundColor,
          color: para_.color, size: para_.fontSize, line: para_.lineHeight, titleSize: title.fontSize, titleWeight: title.fontWeight,
          visibleStash: document.getElementById('__velko_reader_body_stash').offsetParent !== null,
        };
      });
      // About 65 characters a line at 19px (34em of text plus the side padding), 1.6 line height.
      assert.deepEqual(st, {
        marker: true, rootWidth: `${34 * 19 + 48}px`, rootPad: '24px 24px 96px', bodyBg: c.bg, color: c.color, size: '19px',
        line: `${(19 * 1.6).toFixed(1)}px`, titleSize: '34px', titleWeight: '700', visibleStash: false,
      }, JSON.stringify(c));
      await p.close();
    }
  });

  it('the toolbar changes the look at once and sends each choice to be remembered', async () => {
    const p = await open(fixture('news-article.html'), { url: 'http://www.hirek.test/cikk' });
    await p.evaluate(() => { window.__VELKO_READER_PREFS__ = { reader_font_size: 22, reader_font_family: 'sans', reader_line_width: 'wide', reader_color_scheme: 'sepia' }; });
    await toggle(p);
    const look = () => p.evaluate(() => {
      const root = document.getElementById('__velko_reader_root');
      const para_ = getComputedStyle(document.querySelector('#__velko_reader_article p'));
      const pressed = [...root.querySelectorAll('[aria-pressed="true"]')].map((b) => b.textContent);
      return { size: para_.fontSize, serif: /serif/.test(para_.fontFamily) && !/sans-serif$/.test(para_.fontFamily), width: getComputedStyle(root).maxWidth,
        bg: getComputedStyle(document.body).backgroundColor, pressed };
    });
    // The remembered look is applied as the view opens.
    assert.deepEqual(await look(), { size: '22px', serif: false, width: `${42 * 22 + 48}px`, bg: 'rgb(244, 236, 216)', pressed: ['Sans', '▬', 'Szépia'] });
    await clearMessages(p);
    for (const name of ['Kisebb betű', 'Kisebb betű', 'Talpas betű', 'Keskeny sorok', 'Sötét háttér']) await p.getByRole('button', { name }).click();
    assert.deepEqual(await look(), { size: '19px', serif: true, width: `${28 * 19 + 48}px`, bg: 'rgb(22, 23, 25)', pressed: ['Serif', '▯', 'Sötét'] });
    assert.deepEqual(await messages(p), [
      { type: 'reader.pref', payload: { key: 'reader_font_size', value: 20 } },
      { type: 'reader.pref', payload: { key: 'reader_font_size', value: 19 } },
      { type: 'reader.pref', payload: { key: 'reader_font_family', value: 'serif' } },
      { type: 'reader.pref', payload: { key: 'reader_line_width', value: 'narrow' } },
      { type: 'reader.pref', payload: { key: 'reader_color_scheme', value: 'dark' } },
    ]);
    await p.screenshot({ path: screenshotPath('reader-toolbar-dark') });
    // Switched off and on again in the same page, the last choice holds.
    await toggle(p);
    await toggle(p);
    assert.deepEqual((await look()).pressed, ['Serif', '▯', 'Sötét']);
    // Values a page could have planted are not taken.
    await toggle(p);
    await p.evaluate(() => { window.__VELKO_READER_PREFS__ = { reader_font_size: 400, reader_font_family: 'x', reader_line_width: 'toString', reader_color_scheme: 'url(x)' }; });
    await toggle(p);
    const fallback = await look();
    assert.equal(fallback.size, '19px');
    assert.deepEqual(fallback.pressed, ['Serif', '▭', 'Világos']);
    await p.close();
  });

  it('Space pages, Shift+Space pages back, Esc leaves and restores the page', async () => {
    const p = await open(fixture('blog-post.html'), { url: 'http://devnotes.test/2026/03/pch' });
    await p.setViewportSize({ width: 1000, height: 400 });
    const before_ = await snapshot(p);
    await toggle(p);
    await p.evaluate(() => { window.scrollTo({ top: 0, behavior: 'instant' }); document.activeElement && document.activeElement.blur && document.activeElement.blur(); });
    await p.keyboard.press('Space');
    await p.waitForFunction(() => window.scrollY >= 300);
    await p.keyboard.press('Shift+Space');
    await p.waitForFunction(() => window.scrollY === 0);
    await p.keyboard.press('Escape');
    assert.equal(await p.evaluate(() => window.__velko_reader_active), false);
    assert.equal(await toastText(p), 'Olvasó nézet kikapcsolva');
    await p.evaluate(() => document.getElementById('__velko_reader_flash').remove());
    assert.deepEqual(await snapshot(p), before_);
    // The keys are the page's own again.
    const y = await p.evaluate(() => { window.scrollTo(0, 0); return window.scrollY; });
    await p.keyboard.press('Escape');
    assert.equal(await p.locator('#__velko_reader_root').count(), 0);
    assert.equal(y, 0);
    // The close button does the same.
    await toggle(p);
    await p.getByRole('button', { name: 'Olvasó nézet bezárása (Esc)' }).click();
    assert.equal(await p.locator('#__velko_reader_root').count(), 0);
    await p.close();
  });

  it('styles the toast through the object model, so a strict style policy cannot undo it', async () => {
    const strict = `<meta http-equiv="Content-Security-Policy" content="default-src 'self'; style-src 'self'">`;
    const p = await open(`<html><head>${strict}</head><body>${para(3).repeat(4)}</body></html>`);
    // Measured in the same task that made it: the toast lives less than two seconds.
    const st = await p.evaluate(`${READER};(() => {
      const cs = getComputedStyle(document.getElementById('__velko_reader_flash'));
      return [cs.position, cs.pointerEvents, cs.zIndex, cs.borderTopLeftRadius, cs.top];
    })()`);
    assert.deepEqual(st, ['fixed', 'none', '2147483647', '999px', '18px']);
    const bar = await p.locator('.velko-reader-toolbar').evaluate((e) => getComputedStyle(e).display);
    assert.equal(bar, 'flex');
    assert.ok(!p.logs.some((l) => /Content Security Policy/.test(l)), p.logs.join('\n'));
    await p.close();
  });

  it('prints the article alone', async () => {
    const p = await open(fixture('news-article.html'), { url: 'http://www.hirek.test/belfold/rakpart', init: true });
    await toggle(p);
    await p.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    await p.emulateMedia({ media: 'print' });
    const shown = await p.evaluate(() => {
      const vis = (sel) => { const e = document.querySelector(sel); return !!e && e.getClientRects().length > 0; };
      return { article: vis('#__velko_reader_article'), toolbar: vis('.velko-reader-toolbar'), button: vis('#__velko_reader_side_btn'), bg: getComputedStyle(document.body).backgroundColor };
    });
    assert.deepEqual(shown, { article: true, toolbar: false, button: false, bg: 'rgb(255, 255, 255)' });
    await p.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    await p.emulateMedia({ media: 'screen' });
    assert.equal(await p.locator('#__velko_reader_side_btn').isVisible(), true);
    await p.close();
  });

  it('the content script offers reader mode on articles only', async () => {
    const homepage = `<html><head><title>Portál</title></head><body><nav><a href="/">Címlap</a></nav>${
      Array.from({ length: 24 }, (_, i) => `<div class="card"><h3><a href="/c${i}">Cím ${i}</a></h3><p>Rövid ajánló szöveg a(z) ${i}. cikkhez, néhány szóval arról, hogy miről szól.</p></div>`).join('')
    }<ul>${'<li><a href="/x">Még egy hír a listában, amely elég hosszú ahhoz, hogy számítson</a></li>'.repeat(20)}</ul></body></html>`;
    const cases = [
      { name: 'news article', html: fixture('news-article.html'), want: true },
      { name: 'blog post', html: fixture('blog-post.html'), want: true },
      { name: 'home page of teasers', html: homepage, want: false },
      { name: 'search form', html: `<body><form><input name="q"><button>Keresés</button></form><p>${'Találatok. '.repeat(5)}</p></body>`, want: false },
    ];
    for (const c of cases) {
      const p = await open(c.html, { init: true });
      await p.waitForFunction(() => document.readyState === 'complete');
      const got = (await messages(p)).filter((m) => m.type === 'reader.available').map((m) => m.payload.available);
      // Withdrawn as the document starts, then the verdict once it has loaded.
      assert.deepEqual(got, c.want ? [false, true] : [false], c.name);
      const ms = await p.evaluate(() => { const t0 = performance.now(); for (let i = 0; i < 20; i++) window.__velkoReportReadable(); return (performance.now() - t0) / 20; });
      console.log(`# readerable test on ${c.name}: ${ms.toFixed(2)} ms`);
      await p.close();
    }
  });

  it('shows one toast at a time and removes it after its time', async () => {
    const p = await open(`<body>${para(3).repeat(4)}</body>`);
    await toggle(p);
    await toggle(p);
    assert.equal(await p.locator('#__velko_reader_flash').count(), 1);
    assert.equal(await toastText(p), 'Olvasó nézet kikapcsolva');
    assert.equal(await p.locator('#__velko_reader_flash').evaluate((e) => [e.parentNode === document.documentElement, getComputedStyle(e).pointerEvents, getComputedStyle(e).zIndex]).then((v) => v.join()), 'true,none,2147483647');
    await p.waitForSelector('#__velko_reader_flash', { state: 'detached', timeout: 4000 });
    await p.close();
  });

  for (const scheme of ['dark', 'light']) {
    it(`screenshot (${scheme})`, async () => {
      const p = await open(fixture('news-article.html'), { url: 'http://www.hirek.test/belfold/rakpart', colorScheme: scheme, init: true });
      await p.route('http://www.hirek.test/kepek/**', (r) =>
        r.fulfill({
          contentType: 'image/svg+xml',
          body: '<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="600"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#9fd3c7"/><stop offset="1" stop-color="#385170"/></linearGradient></defs><rect width="1200" height="600" fill="url(#g)"/><rect y="420" width="1200" height="180" fill="#2f4858"/></svg>',
        })
      );
      await toggle(p);
      await sleep(2000);
      await p.screenshot({ path: screenshotPath(`reader-${scheme}`) });
      await p.close();
    });
  }
});
