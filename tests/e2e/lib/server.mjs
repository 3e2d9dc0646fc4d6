// The loopback web server the test pages come from. Every request is recorded, so a
// test can tell what reached the server and with which headers.
import { createServer } from 'node:http';

export async function startServer(routes = {}) {
  const requests = [];
  const table = { ...routes };
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push({ method: req.method, path: url.pathname, query: url.search, headers: req.headers,
      host: req.headers.host });
    const route = table[url.pathname];
    if (!route) { res.writeHead(404, { 'content-type': 'text/plain' }); res.end('not found'); return; }
    if (typeof route === 'function') { route(req, res, url); return; }
    const { status = 200, type = 'text/html; charset=utf-8', body = '', headers = {} } = route;
    res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', ...headers });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    url: (path) => `http://127.0.0.1:${port}${path}`,
    requests,
    route(path, r) { table[path] = r; },
    hits: (path) => requests.filter((r) => r.path === path),
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}

// A page with a title and a body.
export function page(title, body = '', head = '') {
  return { body: `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title>${head}</head>` +
    `<body>${body}</body></html>` };
}
