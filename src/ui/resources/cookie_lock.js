// VELKO cookie lock: while window.__VELKO_BLOCK_COOKIES__ is truthy, scripts read an
// empty document.cookie and cannot write it. The built-in accessor stays in this closure,
// so switching the flag off restores normal behaviour without a reload.
(function () {
  'use strict';
  try {
    if (window.__velko_cookie_lock_installed) return;
    window.__velko_cookie_lock_installed = true;
  } catch (e) {
    return;
  }

  try {
    var desc = Object.getOwnPropertyDescriptor(Document.prototype, 'cookie');
    if (!desc || typeof desc.get !== 'function' || typeof desc.set !== 'function') return;
    var nativeGet = desc.get;
    var nativeSet = desc.set;
    Object.defineProperty(document, 'cookie', {
      configurable: true,
      enumerable: true,
      get: function () {
        if (window.__VELKO_BLOCK_COOKIES__) return '';
        try {
          return nativeGet.call(document);
        } catch (e) {
          return '';
        }
      },
      set: function (value) {
        if (window.__VELKO_BLOCK_COOKIES__) return;
        try {
          nativeSet.call(document, value);
        } catch (e) {
          /* ignore */
        }
      },
    });
  } catch (e) {
    /* the page keeps the built-in behaviour */
  }
})();
