(function () {
  try {
    var report = function (text) {
      setTimeout(function () {
        try {
          var root = document.getElementById('root');
          if (!root || root.childNodes.length > 0) return;
          var overlay = document.getElementById('boot-error-overlay');
          if (!overlay) {
            overlay = document.createElement('pre');
            overlay.id = 'boot-error-overlay';
            overlay.style.cssText =
              'position:fixed;top:0;right:0;bottom:0;left:0;z-index:2147483647;margin:0;padding:24px;' +
              'background:#18181b;color:#f87171;font:13px/1.6 Consolas,Menlo,monospace;' +
              'white-space:pre-wrap;word-break:break-word;overflow:auto;';
            (document.body || document.documentElement).appendChild(overlay);
            new MutationObserver(function (changes, observer) {
              if (root.childNodes.length > 0) {
                observer.disconnect();
                if (overlay.parentNode) overlay.parentNode.removeChild(overlay);
              }
            }).observe(root, { childList: true });
          }
          overlay.textContent += text + '\n\n';
        } catch (ignored) {}
      }, 1500);
    };
    window.addEventListener('error', function (event) {
      try {
        var error = event && event.error;
        report('[启动错误] ' + ((error && error.stack) || (event && event.message) || 'unknown error'));
      } catch (ignored) {}
    });
    window.addEventListener('unhandledrejection', function (event) {
      try {
        var reason = event && event.reason;
        report('[未处理的 Promise 拒绝] ' + ((reason && reason.stack) || String(reason)));
      } catch (ignored) {}
    });
  } catch (ignored) {}
})();
