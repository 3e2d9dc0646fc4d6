// Loopback server and template helpers for the internal-page and content-script tests.
// Pages are served from 127.0.0.1 only; the templates are filled by plain text replacement,
// exactly as the shell does before serving them.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const HERE = path.dirname(new URL(import.meta.url).pathname);
export const RESOURCES = path.resolve(HERE, '../../../src/ui/resources');
export const FIXTURES = path.resolve(HERE, '../fixtures');

export function resource(name) {
  return fs.readFileSync(path.join(RESOURCES, name), 'utf8');
}

// An internal page's template as the program keeps it: the shared theme colours inlined.
export function internalPageTemplate(name) {
  return resource(name).split('/*INLINE_THEME_CSS*/').join(resource('internal_theme.css'));
}

export function fixture(name) {
  return fs.readFileSync(path.join(FIXTURES, name), 'utf8');
}

// Replaces every occurrence of each placeholder.
export function fill(template, replacements) {
  let out = template;
  for (const [key, value] of Object.entries(replacements)) out = out.split(key).join(value);
  return out;
}

// JSON made safe for a script element: every "<" becomes \u003c.
export function island(value) {
  return JSON.stringify(value).split('<').join('\\u003c');
}

export const FAVICON_DATA_URI =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk2P+/HgAFgwJ/lYkE3QAAAABJRU5ErkJggg==';

// The content init script as the shell assembles it for a view.
export function contentInitScript({ tabId = 7, cosmetic = true, cookies = true, readerButton = true } = {}) {
  return (
    `window.__VELKO_TAB_ID=${tabId};\n` +
    `window.__VELKO_COSMETIC_ON__=${cosmetic};\n` +
    `window.__VELKO_BLOCK_COOKIES__=${cookies};\n` +
    `window.__VELKO_READER_SIDE_BUTTON__=${readerButton};\n` +
    resource('content_init.js') +
    '\n' +
    resource('cosmetic.js') +
    '\n' +
    resource('cookie_lock.js')
  );
}

// Starts a server on 127.0.0.1 with a fresh port. `routes` maps a path to a body (text)
// or to a function (req, res). Unknown paths get 404.
export async function startServer(routes = {}) {
  const table = { ...routes };
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://127.0.0.1').pathname;
    const route = table[p];
    if (typeof route === 'function') return route(req, res);
    if (typeof route === 'string') {
      res.writeHead(200, { 'content-type': p.endsWith('.png') ? 'image/png' : 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      return res.end(route);
    }
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    set(p, body) {
      table[p] = body;
      return origin + p;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
