// Link conversion: a new-tab link or window-opening call for a file of the
// page's own origin, or for a blob, becomes a download inside the window.
(function () {
  "use strict";

  var pageOpen = window.open;

  function local(url) {
    // Opaque origins ("null") are never the same origin as one another.
    return url.protocol === "blob:" || (url.origin !== "null" && url.origin === location.origin);
  }

  // The program's own download of an address, where the page bridge offers
  // one: downloads asked for together then do not cancel one another, as the
  // navigations of hidden links in one page do. Taken at load, like the
  // page's own open.
  var internals = window.__tavroInternals;
  var programDownload = internals && typeof internals.download === "function" ? internals.download : null;

  // A blob handed to the program must outlive the page's hold on it: pages
  // often let the address go as soon as they have opened it, before the
  // program's download has read it. Until the program reports back, the
  // page's revocation of such an address waits.
  var pageRevoke = URL.revokeObjectURL;
  var held = new Map();

  URL.revokeObjectURL = function (address) {
    var hold = held.get(String(address));
    if (!hold) return pageRevoke.apply(this, arguments);
    hold.revoked = true;
  };

  function hold(href) {
    var entry = held.get(href) || { count: 0, revoked: false };
    entry.count += 1;
    held.set(href, entry);
  }

  function release(href) {
    var entry = held.get(href);
    if (!entry) return;
    entry.count -= 1;
    if (entry.count > 0) return;
    held.delete(href);
    if (entry.revoked) pageRevoke.call(URL, href);
  }

  // Asks the program for the download; false when it would not take it. A
  // blob that the program's download could not read at all is clicked as a
  // link after all, which the page reads itself.
  function askProgram(href) {
    if (!programDownload) return false;
    if (!/^blob:/i.test(href)) return programDownload(href) === true;
    hold(href);
    var taken = false;
    try {
      taken = programDownload(href, function (read) {
        if (!read) clickLink(href);
        release(href);
      }) === true;
    } finally {
      if (!taken) release(href);
    }
    return taken;
  }

  function download(href) {
    if (!document.body) throw new TypeError("the page has no body yet");
    if (!askProgram(href)) clickLink(href);
  }

  function clickLink(href) {
    if (!document.body) return;
    var link = document.createElement("a");
    link.href = href;
    link.download = "";
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  window.addEventListener("click", function (event) {
    var link = event.target instanceof Element ? event.target.closest("a[target=_blank]") : null;
    if (!link || !link.href || link.hasAttribute("download")) return;
    var url;
    try {
      url = new URL(link.href);
    } catch (e) {
      return;
    }
    if (!local(url)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    download(link.href);
  }, true);

  window.open = function (address) {
    if (address !== undefined && address !== "") {
      try {
        var url = new URL(String(address), location.href);
        if (local(url)) {
          download(url.href);
          return null;
        }
      } catch (e) {
        // Not ours to convert: the page's own open handles it.
      }
    }
    return pageOpen.apply(this, arguments);
  };
})();

// Download feedback: the toast at the bottom right through which the native
// download handler reports each download's start and end.
(function () {
  "use strict";

  var TEXT = {
    en: {
      downloading: "Downloading",
      saved: "Saved to Downloads",
      failed: "Download failed",
      showMac: "Show in Finder",
      showOther: "Show in folder"
    },
    de: {
      downloading: "Wird heruntergeladen",
      saved: "In Downloads gespeichert",
      failed: "Download fehlgeschlagen",
      showMac: "Im Finder zeigen",
      showOther: "Im Ordner zeigen"
    },
    hu: {
      downloading: "Letöltés",
      saved: "Mentve a Letöltésekbe",
      failed: "A letöltés nem sikerült",
      showMac: "Megjelenítés a Finderben",
      showOther: "Megjelenítés a mappában"
    },
    tr: {
      downloading: "İndiriliyor",
      saved: "İndirilenler klasörüne kaydedildi",
      failed: "İndirme başarısız",
      showMac: "Finder'da göster",
      showOther: "Klasörde göster"
    }
  };
  var text = TEXT[(navigator.language || "en").slice(0, 2).toLowerCase()] || TEXT.en;
  var mac = /Mac/i.test(navigator.platform || navigator.userAgent);

  var box = null;
  var timer = 0;
  var frame = 0;

  function ensureBox() {
    if (box && box.isConnected) return box;
    box = document.createElement("div");
    box.setAttribute("role", "status");
    box.setAttribute("aria-live", "polite");
    box.style.cssText = [
      "position:fixed", "right:20px", "bottom:20px", "z-index:2147483647", "max-width:360px",
      "display:flex", "align-items:center", "gap:12px", "padding:12px 14px", "border-radius:12px",
      "font:13px/1.4 -apple-system,Segoe UI,system-ui,sans-serif", "background:#2E2C2B", "color:#FEFBF6",
      "border:1px solid rgba(198,161,70,.55)", "box-shadow:0 8px 28px rgba(0,0,0,.28)",
      "transition:opacity .2s,transform .2s", "opacity:0", "transform:translateY(8px)"
    ].join(";");
    document.body.appendChild(box);
    return box;
  }

  function span(style) {
    var node = document.createElement("span");
    node.style.cssText = style;
    return node;
  }

  function folderButton(path) {
    var button = document.createElement("button");
    button.type = "button";
    button.textContent = mac ? text.showMac : text.showOther;
    button.style.cssText = "flex:none;cursor:pointer;border:0;border-radius:8px;padding:6px 10px;" +
      "font:inherit;font-weight:600;background:#C6A146;color:#2E2C2B";
    button.addEventListener("click", function () {
      try {
        var pending = window.__tavroInternals.invoke("opener.show_item_in_folder", { paths: [path] });
        if (pending && typeof pending.catch === "function") pending.catch(function () {});
      } catch (e) {
        // A refused or failed command has no visible effect.
      }
      hide();
    });
    return button;
  }

  function show(message, opts) {
    opts = opts || {};
    if (!document.body) return;
    var toast = ensureBox();
    toast.replaceChildren();

    var dot = span("flex:none;width:8px;height:8px;border-radius:50%;background:" + (opts.error ? "#C5534B" : "#C6A146"));
    toast.appendChild(dot);
    if (opts.busy && dot.animate) {
      dot.animate([{ opacity: 0.3 }, { opacity: 1 }], { duration: 700, direction: "alternate", iterations: Infinity });
    }

    var label = span("min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap");
    label.textContent = message;
    label.title = message;
    toast.appendChild(label);

    if (typeof opts.path === "string" && opts.path !== "") toast.appendChild(folderButton(opts.path));

    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(function () {
      toast.style.opacity = "1";
      toast.style.transform = "none";
    });

    clearTimeout(timer);
    timer = opts.busy ? 0 : setTimeout(hide, opts.error ? 7000 : 8000);
  }

  function hide() {
    if (!box) return;
    // A fade-in still waiting for its frame (a page in the background) must not bring the toast back.
    cancelAnimationFrame(frame);
    box.style.opacity = "0";
    box.style.transform = "translateY(8px)";
  }

  window.__tavroDownload = {
    start: function (name) { show(text.downloading + ": " + name, { busy: true }); },
    done: function (name, path) { show(text.saved + ": " + name, { path: path }); },
    fail: function (name) { show(text.failed + ": " + name, { error: true }); }
  };
})();
