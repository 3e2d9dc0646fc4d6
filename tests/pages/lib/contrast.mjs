// WCAG contrast of every visible text in a page, measured in the page as drawn: the text's
// colour against the colours painted behind it (semi-transparent layers composited over
// what lies under them), with the opacity of every ancestor applied.
import assert from 'node:assert/strict';

// Runs in the page. Returns one row per visible text node (trimmed text, ratio, colours,
// whether it counts as large text).
function measureInPage() {
  function parse(c) {
    const m = /rgba?\(([^)]+)\)/.exec(c || '');
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  }
  // Source-over compositing of `top` (with alpha) onto an opaque `under`.
  function over(top, under) {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  }
  function luminance(c) {
    const ch = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  }
  function ratio(a, b) {
    const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (l1 + 0.05) / (l2 + 0.05);
  }
  // The colour behind `el`: its own background and its ancestors', composited from the
  // canvas (the root's background, else white) upwards.
  function backdrop(el) {
    const layers = [];
    let opacity = 1;
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) {
      const cs = getComputedStyle(n);
      opacity *= Number(cs.opacity);
      const bg = parse(cs.backgroundColor);
      if (bg[3] > 0) layers.push(bg);
      if (bg[3] >= 1) break;
    }
    let color = [255, 255, 255, 1];
    const rootBg = parse(getComputedStyle(document.documentElement).backgroundColor);
    const bodyBg = document.body ? parse(getComputedStyle(document.body).backgroundColor) : [0, 0, 0, 0];
    if (layers.length === 0 || layers[layers.length - 1][3] < 1) {
      if (rootBg[3] > 0) color = over(rootBg, color);
      else if (bodyBg[3] > 0) color = over(bodyBg, color);
    }
    for (let i = layers.length - 1; i >= 0; i--) color = over(layers[i], color);
    return { color, opacity };
  }
  function visibleBox(el, node) {
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
    if (rects.length === 0) return null;
    const r = rects[0];
    const x = r.left + Math.min(r.width / 2, 4);
    const y = r.top + r.height / 2;
    // Out of view (a full-page shot) there is nothing to hit-test; in view, text under an
    // overlay (a dialog's backdrop, a veil) is not what the person reads.
    if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return r;
    const hit = document.elementFromPoint(x, y);
    if (!hit || !(hit === el || el.contains(hit) || hit.contains(el))) return null;
    return r;
  }
  const rows = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    if (!text) continue;
    const el = node.parentElement;
    if (!el || el.closest('script, style, svg, [aria-hidden="true"]')) continue;
    // Inactive controls are outside the rule.
    if (el.closest(':disabled, [aria-disabled="true"]')) continue;
    const cs = getComputedStyle(el);
    if (cs.visibility !== 'visible') continue;
    if (!visibleBox(el, node)) continue;
    const { color: bg, opacity } = backdrop(el);
    if (opacity === 0) continue;
    const fg = parse(cs.color);
    const drawn = over([fg[0], fg[1], fg[2], fg[3] * opacity], bg);
    const under = bg;
    const size = parseFloat(cs.fontSize);
    const weight = Number(cs.fontWeight) || 400;
    const large = size >= 24 || (size >= 18.66 && weight >= 700);
    rows.push({
      text: text.slice(0, 40),
      ratio: Math.round(ratio(drawn, under) * 100) / 100,
      large,
      fg: cs.color,
      bg: `rgb(${under.slice(0, 3).map(Math.round).join(', ')})`,
    });
  }
  return rows;
}

export async function measureContrast(page) {
  return page.evaluate(measureInPage);
}

// Fails when a visible text is below WCAG AA: 4.5:1, or 3:1 for large text.
export async function assertContrast(page, label) {
  const rows = await measureContrast(page);
  assert.ok(rows.length > 0, `${label}: no visible text measured`);
  const low = rows.filter((r) => r.ratio < (r.large ? 3 : 4.5));
  assert.deepEqual(low, [], `${label}: text below WCAG AA\n` +
    low.map((r) => `  ${r.ratio}:1 "${r.text}" ${r.fg} on ${r.bg}`).join('\n'));
  return rows;
}
