// VELKO HUD: version badge and update card. The shell drives it entirely through
// window.velko.recv; the page only reports the two button presses.
(function () {
  'use strict';

  function $(id) { return document.getElementById(id); }

  function send(type, payload) {
    var msg = payload === undefined ? { type: type } : { type: type, payload: payload };
    try {
      window.ipc.postMessage(JSON.stringify(msg));
    } catch (e) {
      // The HUD has nowhere to report a broken bridge; the shell re-sends state on reload.
    }
  }

  function text(id, value) {
    var el = $(id);
    if (el) el.textContent = value;
  }
  function show(id, visible) {
    var el = $(id);
    if (el) el.hidden = !visible;
  }
  function setButtonsEnabled(enabled) {
    ['installBtn', 'laterBtn'].forEach(function (id) {
      var b = $(id);
      if (b) b.disabled = !enabled;
    });
  }
  function setBar(percent) {
    var fill = $('updateProgressFill');
    if (fill) fill.style.width = percent + '%';
  }

  function orQuestion(v) {
    var s = v == null ? '' : String(v);
    return s === '' ? '?' : s;
  }

  // Percent of a known size, or the kilobytes so far when the size is unknown.
  function progressText(received, total) {
    received = Math.max(0, Number(received) || 0);
    if (typeof total !== 'number' || !(total > 0)) return Math.round(received / 1024) + ' KB';
    return Math.min(100, Math.round((received * 100) / total)) + '%';
  }
  function progressWidth(received, total) {
    received = Math.max(0, Number(received) || 0);
    if (typeof total !== 'number' || !(total > 0)) return 0;
    return Math.min(100, (received / total) * 100);
  }

  function onAvailable(p) {
    text('updateCardTitle', 'Új VELKO verzió elérhető');
    text('updateCardSub', orQuestion(p.current) + '  \u2192  ' + orQuestion(p.latest));
    show('updateCardProgress', false);
    show('updateCardError', false);
    show('updateCardActions', true);
    setButtonsEnabled(true);
    setBar(0);
    text('updateProgressPct', '');
    show('updateCard', true);
  }

  function onProgress(p) {
    show('updateCardProgress', true);
    setBar(progressWidth(p.received, p.total));
    text('updateProgressPct', progressText(p.received, p.total));
  }

  function onInstalling() {
    text('updateCardTitle', 'Telepítés indul…');
    text('updateCardSub', 'A VELKO pillanatok múlva kilép és újraindul.');
    show('updateCardProgress', false);
    show('updateCardActions', false);
    show('updateCardError', false);
    show('updateCard', true);
  }

  function onError(p) {
    var message = typeof p.message === 'string' && p.message !== '' ? p.message : 'Ismeretlen hiba a frissítés alatt.';
    text('updateCardError', message);
    var box = $('updateCardError');
    if (box) box.title = message;
    // The download behind the bar has failed; the next install starts a fresh one at 0%.
    show('updateCardProgress', false);
    show('updateCardError', true);
    show('updateCardActions', true);
    setButtonsEnabled(true);
  }

  window.velko = {
    recv: function (msg) {
      if (!msg || typeof msg !== 'object' || typeof msg.type !== 'string') return;
      var p = msg.payload && typeof msg.payload === 'object' ? msg.payload : {};
      switch (msg.type) {
        case 'version.info': {
          var current = p.current == null ? '' : String(p.current);
          text('versionBadge', current === '' ? 'v?' : 'v' + current);
          break;
        }
        case 'update.available': onAvailable(p); break;
        case 'update.progress': onProgress(p); break;
        case 'update.installing': onInstalling(); break;
        case 'update.error': onError(p); break;
        default: break;
      }
    },
  };

  var install = $('installBtn');
  if (install) {
    install.addEventListener('click', function () {
      setButtonsEnabled(false);
      show('updateCardProgress', true);
      setBar(0);
      text('updateProgressPct', '0%');
      show('updateCardError', false);
      send('update.install');
    });
  }
  var later = $('laterBtn');
  if (later) {
    later.addEventListener('click', function () {
      show('updateCard', false);
      send('update.dismiss');
    });
  }

  send('hud.ready');
})();
