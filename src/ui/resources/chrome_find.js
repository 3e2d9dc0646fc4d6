// VELKO chrome page, find bar: a row under the address box (or the bookmark bar) that
// searches the active tab. The shell opens and closes it, runs the search in the page and
// reports the count; this row only edits the text and asks for the next or previous match.
(function () {
  'use strict';
  var chrome = window.velkoChrome;
  if (!chrome) return;
  var send = chrome.send;
  var SVG_NS = 'http://www.w3.org/2000/svg';

  function icon(d) {
    var svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('class', 'ico');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('aria-hidden', 'true');
    var path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', d);
    svg.appendChild(path);
    return svg;
  }

  function button(id, title, d) {
    var b = document.createElement('button');
    b.id = id;
    b.type = 'button';
    b.className = 'icon-btn find-btn';
    b.title = title;
    b.setAttribute('aria-label', title);
    b.appendChild(icon(d));
    return b;
  }

  var bar = document.createElement('div');
  bar.id = 'findBar';
  bar.className = 'find-bar';
  bar.setAttribute('role', 'search');
  bar.setAttribute('aria-label', 'Keresés az oldalon');
  bar.hidden = true;

  var box = document.createElement('div');
  box.className = 'find-box';
  box.appendChild(icon('M7 2.8a4.2 4.2 0 1 0 0 8.4 4.2 4.2 0 0 0 0-8.4zM10.2 10.2L13.5 13.5'));
  var input = document.createElement('input');
  input.id = 'findInput';
  input.className = 'find-input';
  input.type = 'text';
  input.spellcheck = false;
  input.autocomplete = 'off';
  input.placeholder = 'Keresés az oldalon';
  input.setAttribute('aria-label', 'Keresés az oldalon');
  box.appendChild(input);
  var count = document.createElement('span');
  count.id = 'findCount';
  count.className = 'find-count';
  count.setAttribute('aria-live', 'polite');
  box.appendChild(count);
  bar.appendChild(box);
  var sep = document.createElement('span');
  sep.className = 'find-sep';
  bar.appendChild(sep);
  bar.appendChild(button('findPrevBtn', 'Előző találat (Shift+Enter)', 'M4 10l4-4 4 4'));
  bar.appendChild(button('findNextBtn', 'Következő találat (Enter)', 'M4 6l4 4 4-4'));
  bar.appendChild(button('findCloseBtn', 'Bezárás (Esc)', 'M4.5 4.5l7 7M11.5 4.5l-7 7'));

  var header = document.getElementById('chromeBar');
  if (header) header.appendChild(bar);

  var open = false;

  function showCount(active, total) {
    if (input.value === '') {
      count.textContent = '';
      bar.classList.remove('find-none');
      return;
    }
    count.textContent = active + ' / ' + total;
    bar.classList.toggle('find-none', total === 0);
  }

  function search(backwards) {
    send('find.query', { text: input.value, backwards: backwards === true });
  }

  input.addEventListener('input', function () {
    if (input.value === '') showCount(0, 0);
    search(false);
  });
  input.addEventListener('keydown', function (e) {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      if (input.value !== '') search(e.shiftKey);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      send('find.close');
    }
  });
  document.getElementById('findPrevBtn').addEventListener('click', function () {
    if (input.value !== '') search(true);
  });
  document.getElementById('findNextBtn').addEventListener('click', function () {
    if (input.value !== '') search(false);
  });
  document.getElementById('findCloseBtn').addEventListener('click', function () { send('find.close'); });

  // Ctrl+F and F3 work from anywhere in the chrome, as they do in the page.
  window.addEventListener('keydown', function (e) {
    var key = typeof e.key === 'string' ? e.key.toLowerCase() : '';
    if (e.ctrlKey && !e.altKey && !e.shiftKey && key === 'f') {
      e.preventDefault();
      send('find.open');
    } else if (key === 'f3' && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      send('find.next', { backwards: e.shiftKey });
    }
  }, true);

  chrome.on('find.bar', function (p) {
    var wasOpen = open;
    open = p.open === true;
    bar.hidden = !open;
    document.body.classList.toggle('find-open', open);
    if (!open) {
      if (document.activeElement === input) input.blur();
      return;
    }
    if (!wasOpen) {
      input.value = typeof p.text === 'string' ? p.text : '';
      count.textContent = '';
      bar.classList.remove('find-none');
    }
    input.focus();
    input.select();
    // A text kept from the last search is searched again at once, so the count shows.
    if (!wasOpen && input.value !== '') search(false);
  });

  chrome.on('find.result', function (p) {
    if (!open) return;
    var total = typeof p.total === 'number' && p.total > 0 ? Math.floor(p.total) : 0;
    var active = typeof p.active === 'number' && p.active > 0 ? Math.min(Math.floor(p.active), total) : 0;
    showCount(active, total);
  });
})();
