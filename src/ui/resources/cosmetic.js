// VELKO cosmetic filter: hides common advertisement slots, consent overlays and social
// widgets with one style element. The shell switches it at run time through
// window.__velkoSetCosmetic(on); the first value of the flag comes from the flag lines.
(function () {
  'use strict';
  try {
    if (window.__velko_cosmetic_blocker_done) return;
    window.__velko_cosmetic_blocker_done = true;
  } catch (e) {
    return;
  }

  var RULES = [
    // banner places
    "[id*='google_ads_']",
    "[id^='div-gpt-ad']",
    "[class*='ad-banner']",
    "[class*='advert']",
    "[class*='taboola']",
    "[class*='outbrain']",
    "[class*='skyscraper']",
    '.adsbygoogle',
    '.ad-container',
    '.ad-wrapper',
    '.ads',
    '.advertisement',
    '.sponsored',
    '.sponsor-content',
    // consent overlays
    '#cookie-banner',
    '#cookieBanner',
    "[class*='cookie-consent']",
    "[class*='cookie-banner']",
    "[class*='consent-banner']",
    "[id*='gdpr']",
    // embedded social widgets and ad frames
    "iframe[src*='facebook.com/plugins']",
    "iframe[src*='platform.twitter.com']",
    "iframe[src*='ads-twitter.com']",
    "iframe[src*='doubleclick.net']",
    // sticky notification prompts
    "[class*='push-notification']",
    "[class*='newsletter-popup']",
  ];
  var CSS = RULES.join(',') + '{display:none !important; visibility:hidden !important;}';

  var styleEl = null;

  function apply() {
    try {
      if (window.__VELKO_COSMETIC_ON__) {
        if (styleEl && styleEl.isConnected) return;
        var parent = document.head || document.documentElement;
        if (!parent) return;
        var el = document.createElement('style');
        el.setAttribute('data-velko', 'cosmetic-blocker');
        el.textContent = CSS;
        parent.appendChild(el);
        styleEl = el;
      } else if (styleEl) {
        try {
          if (styleEl.parentNode) styleEl.parentNode.removeChild(styleEl);
        } catch (e) {
          /* ignore */
        }
        styleEl = null;
      }
    } catch (e) {
      /* ignore */
    }
  }

  window.__velkoSetCosmetic = function (on) {
    window.__VELKO_COSMETIC_ON__ = !!on;
    apply();
    // The lists' sheets (element_hiding.js) follow the same switch.
    if (window.__velkoHiding) window.__velkoHiding.enable(on);
  };

  try {
    if (!document.head && !document.documentElement) {
      document.addEventListener('DOMContentLoaded', apply, { once: true });
    } else {
      apply();
    }
  } catch (e) {
    /* ignore */
  }
})();
