// The browser ships Chromium 102 while these tests run on Debian's newer Chromium, so a page
// that uses something newer passes here and breaks in the browser. This check reads the
// scripts and styles we ship and reports every JavaScript or CSS feature Chrome 102 lacks:
// syntax through the parser's language level, built-ins through eslint-plugin-es-x (by
// edition, with the few later-edition features 102 already has allowed), Web APIs through
// eslint-plugin-compat, and CSS through doiuse, all against the same browserslist target.
import fs from 'node:fs';
import path from 'node:path';
import { ESLint } from 'eslint';
import esx from 'eslint-plugin-es-x';
import compat from 'eslint-plugin-compat';
import postcss from 'postcss';
import doiuse from 'doiuse';

export const TARGET = 'Chrome 102';

// Features of later editions that Chrome 102 has (release in brackets).
const SHIPPED_IN_102 = [
  'es-x/no-array-prototype-findlast-findlastindex', // ES2023 [97]
  'es-x/no-hashbang', // ES2023 [74]
  'es-x/no-atomics-waitasync', // ES2024 [87]
];
// Read by their names alone, these iterator helpers cannot be told from the array methods
// of the same names that every page uses; the helpers without an array namesake stay checked.
const ARRAY_NAMESAKES = ['every', 'filter', 'find', 'flatmap', 'foreach', 'map', 'reduce', 'some'].map(
  (m) => `es-x/no-iterator-prototype-${m}`);

// What the browser's own script globals look like to the linter: every page global is a
// read of `window`, which eslint-plugin-compat resolves itself.
const eslint = new ESLint({
  overrideConfigFile: true,
  overrideConfig: [
    {
      files: ['**/*.js'],
      languageOptions: { ecmaVersion: 2022, sourceType: 'script' },
      plugins: { 'es-x': esx, compat },
      settings: {
        browsers: [TARGET],
        polyfills: [],
        lintAllEsApis: true,
        // `.toSorted()` is reported by its name: no type information is needed.
        'es-x': { aggressive: true },
      },
      rules: {
        ...esx.configs['flat/restrict-to-es2022'].rules,
        ...Object.fromEntries([...SHIPPED_IN_102, ...ARRAY_NAMESAKES].map((r) => [r, 'off'])),
        'compat/compat': ['error', TARGET],
      },
    },
  ],
});

// The inline scripts (not the JSON data islands) and styles of an HTML page, each with the
// line it starts on so findings point into the page.
export function inlineParts(html) {
  const parts = [];
  const re = /<(script|style)\b([^>]*)>([\s\S]*?)<\/\1>/gi;
  for (let m = re.exec(html); m; m = re.exec(html)) {
    const [, tag, attrs, body] = m;
    if (tag.toLowerCase() === 'script' && /type\s*=\s*["']?application\/json/i.test(attrs)) continue;
    const bodyStart = m.index + m[0].indexOf('>') + 1;
    const line = html.slice(0, bodyStart).split('\n').length;
    parts.push({ kind: tag.toLowerCase() === 'script' ? 'js' : 'css', text: body, line });
  }
  return parts;
}

export async function checkScript(text, name, lineOffset = 1) {
  const [result] = await eslint.lintText(text, { filePath: 'velko-check.js' });
  return result.messages.map((m) => ({
    where: `${name}:${(m.line || 1) + lineOffset - 1}`,
    what: m.ruleId ? `${m.ruleId}: ${m.message}` : m.message,
  }));
}

export async function checkStyle(text, name, lineOffset = 1) {
  const found = [];
  const plugin = doiuse({
    browsers: [TARGET],
    onFeatureUsage: (usage) => {
      // Partly supported features (a prefixed form, grid gaps counted under multi-column)
      // work in 102 as we write them; what it lacks altogether is the fault.
      if (!usage.featureData || !usage.featureData.missing) return;
      const line = usage.usage && usage.usage.source && usage.usage.source.start ? usage.usage.source.start.line : 1;
      found.push({ where: `${name}:${line + lineOffset - 1}`, what: `${usage.feature}: ${usage.message}` });
    },
  });
  await postcss([plugin]).process(text, { from: undefined });
  return found;
}

// Checks one file: a script, a style sheet or a page with inline parts.
export async function checkFile(file) {
  const text = fs.readFileSync(file, 'utf8');
  const name = path.basename(file);
  if (file.endsWith('.js')) return checkScript(text, name);
  if (file.endsWith('.css')) return checkStyle(text, name);
  const found = [];
  for (const part of inlineParts(text)) {
    found.push(...(await (part.kind === 'js' ? checkScript : checkStyle)(part.text, name, part.line)));
  }
  return found;
}

// Everything the browser ships to a page: the resource scripts, the chrome and HUD style
// sheets, and the pages with their inline scripts and styles.
export function shippedFiles(resources) {
  return fs
    .readdirSync(resources)
    .filter((f) => /\.(js|css|html)$/.test(f))
    .sort()
    .map((f) => path.join(resources, f));
}
