(function () {
  "use strict";

  var HOSTS = ["@TAVRO_SERVICE_HOST@", "www.@TAVRO_SERVICE_HOST@"];
  var LOCAL = location.protocol === "tavro:" || location.hostname === "tavro.localhost";
  if (!LOCAL && HOSTS.indexOf(location.hostname) < 0) return;

  var T = {
    en: {
      title: "You're offline",
      body: "@TAVRO_PRODUCT_NAME@ needs an internet connection. Check your Wi-Fi or network cable, then try again.",
      retry: "Try again",
      checking: "Checking connection..."
    },
    de: {
      title: "Keine Internetverbindung",
      body: "@TAVRO_PRODUCT_NAME@ benötigt eine Internetverbindung. Prüfe dein WLAN oder Netzwerkkabel und versuche es erneut.",
      retry: "Erneut versuchen",
      checking: "Verbindung wird geprüft..."
    },
    hu: {
      title: "Nincs internetkapcsolat",
      body: "A @TAVRO_PRODUCT_NAME@ működéséhez internetkapcsolat szükséges. Ellenőrizd a Wi-Fi-t vagy a hálózati kábelt, majd próbáld újra.",
      retry: "Újrapróbálom",
      checking: "Kapcsolat ellenőrzése..."
    },
    tr: {
      title: "İnternet bağlantısı yok",
      body: "@TAVRO_PRODUCT_NAME@ için internet bağlantısı gerekir. Wi-Fi veya ağ kablonuzu kontrol edip tekrar deneyin.",
      retry: "Tekrar dene",
      checking: "Bağlantı kontrol ediliyor..."
    }
  };
  var lang = (navigator.language || "en").slice(0, 2).toLowerCase();
  var text = T[lang] || T.en;

  var CSS = [
    ":root{--bg:#FEFBF6;--fg:#2B2A28;--mut:#6B675F;--brand:#C6A146}",
    "@media (prefers-color-scheme:dark){:root{--bg:#1F1E1C;--fg:#FEFBF6;--mut:#A8A398}}",
    "#tavro-offline{position:fixed;inset:0;z-index:2147483647;display:flex;align-items:center;" +
      "justify-content:center;background:var(--bg);color:var(--fg);" +
      "font:15px/1.6 -apple-system,BlinkMacSystemFont,'Helvetica Neue',sans-serif;padding:24px;text-align:center}",
    "#tavro-offline .card{max-width:380px}",
    "#tavro-offline img{width:64px;height:64px;border-radius:16px;margin-bottom:24px}",
    "#tavro-offline h1{font-size:22px;font-weight:600;margin:0 0 8px;letter-spacing:-.01em}",
    "#tavro-offline p{margin:0 0 24px;color:var(--mut)}",
    "#tavro-offline button{appearance:none;border:0;border-radius:10px;background:var(--brand);color:#1F1E1C;" +
      "font:inherit;font-weight:600;padding:10px 22px;cursor:pointer;transition:transform .15s ease,opacity .15s ease}",
    "#tavro-offline button:hover{transform:translateY(-1px)}",
    "#tavro-offline button:active{transform:scale(.97)}",
    "#tavro-offline button:disabled{opacity:.6;cursor:default;transform:none}"
  ].join("\n");

  function logoSrc() {
    return LOCAL ? "logo.png" : "";
  }

  // One probe of the service: true for any answer, false on a network error
  // or when no answer came within 6000 ms. Never rejects.
  function reachable() {
    return new Promise(function (resolve) {
      var controller = new AbortController();
      var timer = setTimeout(function () { controller.abort(); }, 6000);
      function settle(ok) {
        clearTimeout(timer);
        resolve(ok);
      }
      fetch("https://@TAVRO_SERVICE_HOST@/robots.txt", { mode: "no-cors", cache: "no-store", signal: controller.signal })
        .then(function () { settle(true); }, function () { settle(false); });
    });
  }

  function element(tag, content) {
    var node = document.createElement(tag);
    if (content) node.textContent = content;
    return node;
  }

  function retry(button, onRetry) {
    button.disabled = true;
    button.textContent = text.checking;
    reachable().then(function (ok) {
      button.disabled = false;
      button.textContent = text.retry;
      if (!ok) return;
      hide();
      if (typeof onRetry === "function") onRetry();
    });
  }

  function show(onRetry) {
    if (document.getElementById("tavro-offline")) return;
    function mount() {
      // A second show while the mount waited for the content must not add a second overlay.
      if (document.getElementById("tavro-offline")) return;
      var overlay = element("div");
      overlay.id = "tavro-offline";
      overlay.setAttribute("role", "alert");
      var card = element("div");
      card.className = "card";
      if (logoSrc()) {
        var logo = element("img");
        logo.src = logoSrc();
        logo.alt = "";
        card.appendChild(logo);
      }
      var button = element("button", text.retry);
      button.type = "button";
      button.addEventListener("click", function () { retry(button, onRetry); });
      card.append(element("h1", text.title), element("p", text.body), button);
      overlay.append(element("style", CSS), card);
      document.documentElement.appendChild(overlay);
    }
    if (document.documentElement) mount();
    else document.addEventListener("DOMContentLoaded", mount);
  }

  function hide() {
    var overlay = document.getElementById("tavro-offline");
    if (overlay) overlay.remove();
  }

  window.__tavroOffline = { reachable: reachable, show: show, hide: hide };

  if (LOCAL) return;

  function reload() {
    location.reload();
  }
  window.addEventListener("offline", function () { show(reload); });
  window.addEventListener("online", function () {
    reachable().then(function (ok) {
      if (ok && document.getElementById("tavro-offline")) {
        hide();
        reload();
      }
    });
  });
  if (navigator.onLine === false) show(reload);
})();
