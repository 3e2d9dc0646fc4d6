// VELKO HUD: version badge, update card and the tabs' page dialogs. The shell drives it
// entirely through window.velko.recv; the page only reports button presses and answers.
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

  // 'install': the button downloads and installs the release; 'page': the package manager
  // installs it, and the button opens the release's page in a new tab.
  var offerMode = 'install';

  function onAvailable(p, mode) {
    offerMode = mode === 'page' ? 'page' : 'install';
    text('installBtn', offerMode === 'page' ? 'Kiadási oldal' : 'Telepítés');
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

  // ---------- page dialogs ----------
  // Shown over the active tab's content. A page's alert, confirm and prompt usually wait
  // for the answer (`waits`): confirm and prompt offer OK and Mégse, prompt a text field.
  // Where the page could not be held, it had its answer already and the dialog is a
  // notice with one button. The texts come from the page: they are only ever set as
  // text, never as markup.

  var dialog = null;  // { id, kind, waits } of the dialog on screen

  var DIALOG_KINDS = ['alert', 'confirm', 'prompt', 'unresponsive', 'restore', 'signin', 'proxy_signin', 'leave'];
  // The sign-in questions: a server or a proxy asks for a user name and password, which
  // travel only in the answer and are cleared from the form at once.
  var SIGN_IN_KINDS = { signin: true, proxy_signin: true };

  // The browser's own questions: a title, and the labels of their two answers.
  var OWN_QUESTIONS = {
    restore: { title: 'Munkamenet visszaállítása', ok: 'Visszaállítás', cancel: 'Nem' },
    signin: { title: 'Bejelentkezés', ok: 'Bejelentkezés', cancel: 'Mégse' },
    proxy_signin: { title: 'Bejelentkezés a proxyhoz', ok: 'Bejelentkezés', cancel: 'Mégse' },
    // The page's leave-page question: its navigation waits for the answer.
    leave: { title: 'Elhagyja az oldalt?', ok: 'Elhagyás', cancel: 'Maradás' },
  };

  function leaveMessage(site) {
    return 'A(z) ' + site + ' oldal figyelmeztet: az oldalon végzett módosítások elveszhetnek, ha elhagyja.';
  }

  function signInMessage(kind, site) {
    return kind === 'proxy_signin'
      ? 'A(z) ' + site + ' proxykiszolgáló felhasználónevet és jelszót kér.'
      : 'A(z) ' + site + ' felhasználónevet és jelszót kér.';
  }

  function clearSignIn() {
    var user = $('signInUser');
    var password = $('signInPassword');
    if (user) user.value = '';
    if (password) password.value = '';
  }

  var DIALOG_NOTES = {
    confirm: 'Az oldal kérdésére a VELKO a „Mégse” választ adta, hogy a böngésző közben se álljon meg.',
    prompt: 'Az oldal szöveget kért; a VELKO üres választ adott („Mégse”), hogy a böngésző közben se álljon meg.',
  };

  function showDialog(p) {
    var kind = DIALOG_KINDS.indexOf(p.kind) >= 0 ? p.kind : 'alert';
    var site = typeof p.site === 'string' && p.site !== '' ? p.site : '?';
    var message = typeof p.message === 'string' ? p.message : '';
    var waits = p.waits === true && (kind === 'alert' || kind === 'confirm' || kind === 'prompt');
    dialog = { id: Number(p.id) || 0, kind: kind, waits: waits };
    var busy = kind === 'unresponsive';
    var own = OWN_QUESTIONS[kind] || null;
    var question = waits && kind !== 'alert';
    var choice = busy || !!own || question;
    text('pageDialogTitle', own ? own.title : busy ? 'Az oldal nem válaszol' : 'A(z) ' + site + ' oldal üzenete');
    var title = $('pageDialogTitle');
    if (title) title.title = title.textContent;
    var signIn = !!SIGN_IN_KINDS[kind];
    var leave = kind === 'leave';
    text('pageDialogMessage', busy
      ? 'A(z) ' + site + ' oldal nem válaszol. Megvárhatja, amíg újra válaszol, vagy bezárhatja a lapot.'
      : signIn ? signInMessage(kind, site) : leave ? leaveMessage(site) : message);
    // A sign-in question's message is the realm the server named, shown as its note.
    var note = signIn ? (message !== '' ? 'Terület: „' + message + '”' : '') : waits ? '' : DIALOG_NOTES[kind] || '';
    text('pageDialogNote', note);
    show('pageDialogNote', note !== '');
    clearSignIn();
    show('signInForm', signIn);
    show('signInError', signIn && p.retry === true);
    var input = $('pageDialogInput');
    var asksText = waits && kind === 'prompt';
    if (input) input.value = asksText && typeof p.value === 'string' ? p.value : '';
    show('pageDialogInput', asksText);
    var suppress = $('pageDialogSuppressBox');
    if (suppress) suppress.checked = false;
    show('pageDialogSuppress', p.offer_suppress === true && !busy && !own);
    text('pageDialogOk', own ? own.ok : busy ? 'Lap bezárása' : 'OK');
    text('pageDialogCancel', own ? own.cancel : busy ? 'Várakozás' : question ? 'Mégse' : '');
    show('pageDialogCancel', choice);
    document.body.classList.add('dialog-open');
    show('pageDialogLayer', true);
    // Staying loses nothing: the "not responding" and leave-page questions start there.
    var focus = asksText ? input : $(busy || leave ? 'pageDialogCancel' : signIn ? 'signInUser' : 'pageDialogOk');
    if (focus) focus.focus();
    if (asksText && input) input.select();
  }

  function hideDialog() {
    dialog = null;
    clearSignIn();
    show('signInForm', false);
    show('pageDialogLayer', false);
    document.body.classList.remove('dialog-open');
  }

  function answerDialog(accepted) {
    if (!dialog) return;
    if (SIGN_IN_KINDS[dialog.kind] && accepted) {
      var user = $('signInUser');
      var password = $('signInPassword');
      send('signin.submit', {
        id: dialog.id,
        user: user ? user.value : '',
        password: password ? password.value : '',
      });
      hideDialog();
      return;
    }
    var suppress = $('pageDialogSuppressBox');
    var box = $('pageDialogSuppress');
    var answer = {
      id: dialog.id,
      accepted: accepted,
      suppress: !!(suppress && suppress.checked && box && !box.hidden),
    };
    var input = $('pageDialogInput');
    if (dialog.waits && dialog.kind === 'prompt' && accepted && input) answer.text = input.value;
    send('dialog.answer', answer);
    hideDialog();
  }

  var dialogOk = $('pageDialogOk');
  if (dialogOk) dialogOk.addEventListener('click', function () { answerDialog(true); });
  var dialogCancel = $('pageDialogCancel');
  if (dialogCancel) dialogCancel.addEventListener('click', function () { answerDialog(false); });
  var signInForm = $('signInForm');
  if (signInForm) {
    signInForm.addEventListener('submit', function (e) {
      e.preventDefault();
      answerDialog(true);
    });
  }
  var dialogInput = $('pageDialogInput');
  if (dialogInput) {
    dialogInput.addEventListener('keydown', function (e) {
      if (e.key !== 'Enter' || e.isComposing) return;
      e.preventDefault();
      answerDialog(true);
    });
  }
  document.addEventListener('keydown', function (e) {
    // Enter in the sign-in fields sends the answer.
    if (dialog && SIGN_IN_KINDS[dialog.kind] && e.key === 'Enter' && e.target && e.target.tagName === 'INPUT') {
      e.preventDefault();
      answerDialog(true);
      return;
    }
    if (!dialog || e.key !== 'Escape') return;
    e.preventDefault();
    // Escape never closes a tab: for the "not responding" question it means waiting,
    // for the browser's own questions and a page's waiting question it means no.
    var question = dialog.waits && dialog.kind !== 'alert';
    answerDialog(dialog.kind !== 'unresponsive' && !OWN_QUESTIONS[dialog.kind] && !question);
  });

  // ---------- the context menu ----------
  // The shell names the entries and their ids; the page draws them at the pointer, keeps
  // them inside the window, and sends back only the chosen id with the menu's own id.
  // Labels come partly from the page (a selected text): they are only ever set as text.

  var menu = null;  // { id, x, y, buttons: [...], active: index or -1 }

  function menuButtons() { return menu ? menu.buttons : []; }

  function setActive(index) {
    if (!menu) return;
    menu.buttons.forEach(function (b, i) { b.classList.toggle('active', i === index); });
    menu.active = index;
    if (index >= 0) menu.buttons[index].focus();
    else { var box = $('contextMenu'); if (box) box.focus(); }
  }

  function moveActive(step) {
    var buttons = menuButtons();
    if (!buttons.length) return;
    var i = menu.active;
    for (var n = 0; n < buttons.length; n++) {
      i = i < 0 ? (step > 0 ? 0 : buttons.length - 1) : (i + step + buttons.length) % buttons.length;
      if (!buttons[i].disabled) { setActive(i); return; }
    }
  }

  // The pointer's spot, moved so the whole menu stays in the window: to the left of (or
  // above) the pointer when there is no room to its right (or below).
  function placeMenu() {
    var box = $('contextMenu');
    if (!menu || !box) return;
    var w = box.offsetWidth, h = box.offsetHeight;
    var vw = window.innerWidth, vh = window.innerHeight;
    var x = menu.x, y = menu.y;
    if (x + w > vw) x = x - w >= 0 ? x - w : vw - w;
    if (y + h > vh) y = y - h >= 0 ? y - h : vh - h;
    box.style.left = Math.max(0, Math.round(x)) + 'px';
    box.style.top = Math.max(0, Math.round(y)) + 'px';
  }

  function showMenu(p) {
    var box = $('contextMenu');
    if (!box) return;
    var items = Array.isArray(p.items) ? p.items : [];
    box.textContent = '';
    var buttons = [];
    items.forEach(function (item) {
      if (!item || typeof item.id !== 'string') return;
      if (item.separator_before === true && buttons.length) {
        var sep = document.createElement('div');
        sep.className = 'context-menu-sep';
        sep.setAttribute('role', 'separator');
        box.appendChild(sep);
      }
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'context-menu-item';
      b.setAttribute('role', 'menuitem');
      b.tabIndex = -1;
      b.textContent = typeof item.label === 'string' ? item.label : '';
      b.title = b.textContent;
      b.disabled = item.enabled === false;
      b.dataset.item = item.id;
      box.appendChild(b);
      buttons.push(b);
    });
    if (!buttons.length) { hideMenu(); return; }
    menu = { id: Number(p.id) || 0, x: Number(p.x) || 0, y: Number(p.y) || 0, buttons: buttons, active: -1 };
    box.tabIndex = -1;
    document.body.classList.add('menu-open');
    show('contextMenuLayer', true);
    placeMenu();
    setActive(-1);
  }

  function hideMenu() {
    menu = null;
    show('contextMenuLayer', false);
    document.body.classList.remove('menu-open');
    var box = $('contextMenu');
    if (box) box.textContent = '';
  }

  function chooseMenu(button) {
    if (!menu || !button || button.disabled) return;
    var id = menu.id;
    hideMenu();
    send('context_menu.choose', { menu: id, item: button.dataset.item });
  }

  function dismissMenu() {
    if (!menu) return;
    var id = menu.id;
    hideMenu();
    send('context_menu.close', { menu: id });
  }

  var menuLayer = $('contextMenuLayer');
  if (menuLayer) {
    // A press anywhere outside the menu closes it (any button); inside, a click chooses.
    menuLayer.addEventListener('mousedown', function (e) {
      if (!menu) return;
      var box = $('contextMenu');
      if (box && box.contains(e.target)) return;
      e.preventDefault();
      dismissMenu();
    });
    menuLayer.addEventListener('click', function (e) {
      var b = e.target && e.target.closest ? e.target.closest('.context-menu-item') : null;
      if (b) chooseMenu(b);
    });
    menuLayer.addEventListener('mousemove', function (e) {
      if (!menu) return;
      var b = e.target && e.target.closest ? e.target.closest('.context-menu-item') : null;
      var i = b ? menu.buttons.indexOf(b) : -1;
      if (i !== menu.active && (i < 0 || !b.disabled)) setActive(i);
    });
    menuLayer.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  }
  document.addEventListener('keydown', function (e) {
    if (!menu) return;
    var handled = true;
    if (e.key === 'Escape') dismissMenu();
    else if (e.key === 'ArrowDown') moveActive(1);
    else if (e.key === 'ArrowUp') moveActive(-1);
    else if (e.key === 'Home') { menu.active = -1; moveActive(1); }
    else if (e.key === 'End') { menu.active = -1; moveActive(-1); }
    else if (e.key === 'Enter' || e.key === ' ') {
      if (menu.active >= 0) chooseMenu(menu.buttons[menu.active]);
    } else if (e.key === 'Tab') moveActive(e.shiftKey ? -1 : 1);
    else handled = false;
    if (handled) { e.preventDefault(); e.stopPropagation(); }
  }, true);
  // The HUD grows to the whole window just after the menu arrives; it is placed again then.
  window.addEventListener('resize', placeMenu);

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
        case 'update.available': onAvailable(p, 'install'); break;
        case 'update.release_page': onAvailable(p, 'page'); break;
        case 'update.progress': onProgress(p); break;
        case 'update.installing': onInstalling(); break;
        case 'update.error': onError(p); break;
        case 'dialog.show': showDialog(p); break;
        case 'dialog.hide': hideDialog(); break;
        case 'context_menu.show': showMenu(p); break;
        case 'context_menu.hide': hideMenu(); break;
        default: break;
      }
    },
  };

  var install = $('installBtn');
  if (install) {
    install.addEventListener('click', function () {
      if (offerMode === 'page') {
        show('updateCard', false);
        send('update.install');
        return;
      }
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
