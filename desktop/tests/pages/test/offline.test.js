// The offline script: where it is active, the overlay in the user's language,
// the probe and its 6000 ms limit, and the live pages' online/offline handling.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const vm = require("node:vm");
const {
  SERVICE_ORIGIN, LOCAL_PAGE, useBrowser, fixtures, fetchesSettled, pageFile, screenshotPath,
} = require("./support/browser");

const TEXTS = {
  en: {
    title: "You're offline",
    body: "Tavro needs an internet connection. Check your Wi-Fi or network cable, then try again.",
    retry: "Try again",
    checking: "Checking connection...",
  },
  de: {
    title: "Keine Internetverbindung",
    body: "Tavro benötigt eine Internetverbindung. Prüfe dein WLAN oder Netzwerkkabel und versuche es erneut.",
    retry: "Erneut versuchen",
    checking: "Verbindung wird geprüft...",
  },
  hu: {
    title: "Nincs internetkapcsolat",
    body: "A Tavro működéséhez internetkapcsolat szükséges. Ellenőrizd a Wi-Fi-t vagy a hálózati kábelt, majd próbáld újra.",
    retry: "Újrapróbálom",
    checking: "Kapcsolat ellenőrzése...",
  },
  tr: {
    title: "İnternet bağlantısı yok",
    body: "Tavro için internet bağlantısı gerekir. Wi-Fi veya ağ kablonuzu kontrol edip tekrar deneyin.",
    retry: "Tekrar dene",
    checking: "Bağlantı kontrol ediliyor...",
  },
};

const LIVE_PAGE = `${SERVICE_ORIGIN}/invoices`;

const inWindow = useBrowser();

// What the overlay shows, or null when there is none.
function overlay(page) {
  return page.evaluate(() => {
    const root = document.getElementById("tavro-offline");
    if (!root) return null;
    const card = root.querySelector(".card");
    const button = card && card.querySelector("button");
    return {
      count: document.querySelectorAll("#tavro-offline").length,
      role: root.getAttribute("role"),
      parentIsRoot: root.parentNode === document.documentElement,
      lastChild: document.documentElement.lastElementChild === root,
      children: [...root.children].map((e) => e.tagName + (e.className ? "." + e.className : "")),
      card: card ? [...card.children].map((e) => e.tagName) : [],
      logo: card && card.querySelector("img") ? card.querySelector("img").getAttribute("src") : null,
      logoAlt: card && card.querySelector("img") ? card.querySelector("img").getAttribute("alt") : null,
      title: card && card.querySelector("h1").textContent,
      body: card && card.querySelector("p").textContent,
      markupInBody: card ? card.querySelector("p").children.length : 0,
      button: button && { text: button.textContent, type: button.getAttribute("type"), disabled: button.disabled },
    };
  });
}

function showOverlay(page) {
  return page.evaluate(() => {
    window.__retried = [];
    window.__tavroOffline.show(() => window.__retried.push(!!document.getElementById("tavro-offline")));
  });
}

describe("activation", () => {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "tavro-pages-")), "page.html");
  fs.writeFileSync(file, "<!DOCTYPE html><html><body><main>file</main></body></html>");

  const CASES = [
    { url: LIVE_PAGE, kind: "service" },
    { url: "https://www.tavro.test/quotes", kind: "service" },
    { url: "https://tavro.test:8443/contracts", kind: "service" },
    { url: LOCAL_PAGE, kind: "local" },
    { url: "http://tavro.localhost/fixture.html", kind: "local" },
    { url: "https://other.test/", kind: "inactive" },
    { url: "https://api.tavro.test/", kind: "inactive" },
    { url: "https://www.www.tavro.test/", kind: "inactive" },
    { url: "https://tavro.test.other.test/", kind: "inactive" },
    { url: "https://nottavro.test/", kind: "inactive" },
    { url: "https://localhost/", kind: "inactive" },
    { url: "about:blank", kind: "inactive" },
    { url: `file://${file}`, kind: "inactive" },
  ];

  for (const { url, kind } of CASES) {
    it(`${url} is ${kind}`, () => inWindow({ before: [fixtures.listeners, fixtures.offlineAtStart] }, async ({ page }) => {
      await page.goto(url);
      const seen = await page.evaluate(() => ({
        fixtureRan: Array.isArray(window.__listened),
        object: typeof window.__tavroOffline === "object"
          ? Object.keys(window.__tavroOffline).map((k) => `${k}:${typeof window.__tavroOffline[k]}`).sort()
          : typeof window.__tavroOffline,
        listened: window.__listened.filter((type) => type === "online" || type === "offline").sort(),
      }));
      assert.ok(seen.fixtureRan, "the page scripts ran in this page");
      const shown = await overlay(page);
      if (kind === "inactive") {
        assert.equal(seen.object, "undefined");
        assert.deepEqual(seen.listened, []);
        assert.equal(shown, null);
        return;
      }
      assert.deepEqual(seen.object, ["hide:function", "reachable:function", "show:function"]);
      if (kind === "local") {
        // Local pages leave the online/offline handling to the start page.
        assert.deepEqual(seen.listened, []);
        assert.equal(shown, null);
      } else {
        assert.deepEqual(seen.listened, ["offline", "online"]);
        assert.equal(shown.count, 1, "a page that loads offline shows the overlay by itself");
        assert.equal(shown.logo, null, "no logo on the service's pages");
      }
    }));
  }

  it("the local scheme counts as local whatever its host", () => {
    // Chromium cannot load the runtime's own scheme, so the script runs here
    // against a window that has that address.
    const added = [];
    const window = {
      location: { protocol: "tavro:", hostname: "localhost" },
      navigator: { language: "en-US", onLine: false },
      document: {},
      addEventListener: (type) => added.push(type),
    };
    window.window = window;
    vm.runInNewContext(pageFile("offline.js"), window);
    assert.deepEqual(Object.keys(window.__tavroOffline).sort(), ["hide", "reachable", "show"]);
    assert.deepEqual(added, []);
  });
});

describe("language", () => {
  const CASES = [
    { locale: "de-AT", expect: "de" },
    { locale: "HU", expect: "hu" },
    { locale: "tr-TR", expect: "tr" },
    { locale: "en-GB", expect: "en" },
    { locale: "pt-BR", expect: "en" },
    { language: "e", expect: "en" },
    { language: "", expect: "en" },
    { language: "DE", expect: "de" },
  ];

  for (const { locale, language, expect } of CASES) {
    const name = locale !== undefined ? `locale ${locale}` : `navigator language "${language}"`;
    it(`${name} speaks ${expect}`, () => inWindow({
      locale, before: language === undefined ? [] : [fixtures.language(language)],
    }, async ({ page, service }) => {
      await page.goto(LIVE_PAGE);
      if (locale !== undefined) assert.equal(await page.evaluate(() => navigator.language), locale);
      service.hold();
      await showOverlay(page);
      const shown = await overlay(page);
      const want = TEXTS[expect];
      assert.deepEqual([shown.title, shown.body, shown.button.text], [want.title, want.body, want.retry]);
      await page.click("#tavro-offline button");
      assert.equal((await overlay(page)).button.text, want.checking);
    }));
  }

  it("is chosen once per page load", () => inWindow({
    before: ["let lang = 'de-DE'; Object.defineProperty(Navigator.prototype, 'language', { get: () => lang }); window.__setLang = (l) => { lang = l; };"],
  }, async ({ page }) => {
    await page.goto(LIVE_PAGE);
    await page.evaluate(() => window.__setLang("tr-TR"));
    await showOverlay(page);
    assert.equal((await overlay(page)).title, TEXTS.de.title);
  }));

  it("writes the texts as text, not markup", () => inWindow({ settings: { product: "<b>Tavro</b>" } }, async ({ page }) => {
    await page.goto(LIVE_PAGE);
    await showOverlay(page);
    const shown = await overlay(page);
    assert.equal(shown.body, "<b>Tavro</b> needs an internet connection. Check your Wi-Fi or network cable, then try again.");
    assert.equal(shown.markupInBody, 0);
  }));
});

describe("overlay", () => {
  it("has its structure on a local page, logo first", () => inWindow({}, async ({ page }) => {
    await page.goto(LOCAL_PAGE);
    await showOverlay(page);
    assert.deepEqual(await overlay(page), {
      count: 1, role: "alert", parentIsRoot: true, lastChild: true,
      children: ["STYLE", "DIV.card"], card: ["IMG", "H1", "P", "BUTTON"],
      logo: "logo.png", logoAlt: "", title: TEXTS.en.title, body: TEXTS.en.body, markupInBody: 0,
      button: { text: "Try again", type: "button", disabled: false },
    });
    await page.screenshot({ path: screenshotPath("offline-local-en.png") });
  }));

  it("has no logo on the service's pages", () => inWindow({ locale: "de-DE" }, async ({ page }) => {
    await page.goto(LIVE_PAGE);
    await showOverlay(page);
    const shown = await overlay(page);
    assert.deepEqual(shown.card, ["H1", "P", "BUTTON"]);
    await page.screenshot({ path: screenshotPath("offline-service-de.png") });
  }));

  function styles(page) {
    return page.evaluate(() => {
      const pick = (selector, names) => {
        const element = document.querySelector(selector);
        if (!element) return null;
        const style = getComputedStyle(element);
        return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n)]));
      };
      return {
        overlay: pick("#tavro-offline", ["position", "top", "right", "bottom", "left", "z-index", "display",
          "align-items", "justify-content", "background-color", "color", "font-size", "line-height", "font-family",
          "padding-top", "padding-left", "text-align"]),
        card: pick("#tavro-offline .card", ["max-width"]),
        logo: pick("#tavro-offline img", ["width", "height", "border-top-left-radius", "margin-bottom"]),
        title: pick("#tavro-offline h1", ["font-size", "font-weight", "margin-top", "margin-bottom", "margin-left", "letter-spacing"]),
        text: pick("#tavro-offline p", ["margin-top", "margin-bottom", "color"]),
        button: pick("#tavro-offline button", ["appearance", "border-top-width", "border-top-left-radius",
          "background-color", "color", "font-size", "font-weight", "padding-top", "padding-left", "cursor",
          "transition-property", "transition-duration", "transition-timing-function", "opacity", "transform"]),
      };
    });
  }

  it("uses its style sheet's colours and sizes", () => inWindow({ before: [fixtures.fetches] }, async ({ page, service }) => {
    await page.goto(LOCAL_PAGE);
    await showOverlay(page);
    const seen = await styles(page);
    assert.deepEqual(seen.overlay, {
      position: "fixed", top: "0px", right: "0px", bottom: "0px", left: "0px", "z-index": "2147483647",
      display: "flex", "align-items": "center", "justify-content": "center",
      "background-color": "rgb(254, 251, 246)", color: "rgb(43, 42, 40)", "font-size": "15px", "line-height": "24px",
      "font-family": "-apple-system, BlinkMacSystemFont, \"Helvetica Neue\", sans-serif",
      "padding-top": "24px", "padding-left": "24px", "text-align": "center",
    });
    assert.deepEqual(seen.card, { "max-width": "380px" });
    assert.deepEqual(seen.logo, { width: "64px", height: "64px", "border-top-left-radius": "16px", "margin-bottom": "24px" });
    assert.deepEqual(seen.title, {
      "font-size": "22px", "font-weight": "600", "margin-top": "0px", "margin-bottom": "8px", "margin-left": "0px",
      "letter-spacing": "-0.22px",
    });
    assert.deepEqual(seen.text, { "margin-top": "0px", "margin-bottom": "24px", color: "rgb(107, 103, 95)" });
    assert.deepEqual(seen.button, {
      appearance: "none", "border-top-width": "0px", "border-top-left-radius": "10px",
      "background-color": "rgb(198, 161, 70)", color: "rgb(31, 30, 28)", "font-size": "15px", "font-weight": "600",
      "padding-top": "10px", "padding-left": "22px", cursor: "pointer",
      "transition-property": "transform, opacity", "transition-duration": "0.15s, 0.15s",
      "transition-timing-function": "ease, ease", opacity: "1", transform: "none",
    });

    // Disabled while a probe runs.
    service.hold();
    await page.click("#tavro-offline button");
    await page.mouse.move(0, 0);
    // Once the transition has ended.
    await page.waitForFunction(() => getComputedStyle(document.querySelector("#tavro-offline button")).opacity === "0.6");
    await page.waitForFunction(() => getComputedStyle(document.querySelector("#tavro-offline button")).transform === "none");
    assert.equal((await styles(page)).button.cursor, "default");
  }));

  it("moves its button on hover and press", () => inWindow({}, async ({ page }) => {
    await page.goto(LOCAL_PAGE);
    await showOverlay(page);
    const rules = await page.evaluate(() => {
      const sheet = document.querySelector("#tavro-offline style").sheet;
      return Object.fromEntries([...sheet.cssRules].filter((r) => r.selectorText).map((r) => [r.selectorText, r.style.transform]));
    });
    assert.equal(rules["#tavro-offline button:hover"], "translateY(-1px)");
    assert.equal(rules["#tavro-offline button:active"], "scale(0.97)");
  }));

  it("brings its own colours in a dark scheme", () => inWindow({ colorScheme: "dark" }, async ({ page }) => {
    await page.goto(LIVE_PAGE);
    await showOverlay(page);
    const seen = await styles(page);
    assert.equal(seen.overlay["background-color"], "rgb(31, 30, 28)");
    assert.equal(seen.overlay.color, "rgb(254, 251, 246)");
    assert.equal(seen.text.color, "rgb(168, 163, 152)");
    assert.equal(seen.button["background-color"], "rgb(198, 161, 70)");
    assert.equal(seen.button.color, "rgb(31, 30, 28)");
  }));

  it("defines the colour properties on the root only while mounted", () => inWindow({}, async ({ page }) => {
    await page.goto(LIVE_PAGE);
    const properties = () => page.evaluate(() => ["--bg", "--fg", "--mut", "--brand"]
      .map((p) => getComputedStyle(document.documentElement).getPropertyValue(p).trim()));
    assert.deepEqual(await properties(), ["", "", "", ""]);
    await showOverlay(page);
    assert.deepEqual(await properties(), ["#FEFBF6", "#2B2A28", "#6B675F", "#C6A146"]);
    await page.evaluate(() => window.__tavroOffline.hide());
    assert.deepEqual(await properties(), ["", "", "", ""]);
  }));

  it("lies outside the body and above the whole page", () => inWindow({}, async ({ page }) => {
    await page.goto(LIVE_PAGE);
    await page.evaluate(() => {
      document.body.innerHTML = '<div id="top" style="position:fixed;inset:0;z-index:99999">page</div>';
    });
    await showOverlay(page);
    const seen = await page.evaluate(() => {
      document.body.innerHTML = '<div id="top" style="position:fixed;inset:0;z-index:2147483646">new</div>';
      const rect = document.getElementById("tavro-offline").getBoundingClientRect();
      const corners = [[1, 1], [innerWidth - 2, innerHeight - 2], [innerWidth / 2, innerHeight / 2]];
      return {
        rect: [rect.x, rect.y, rect.width, rect.height],
        viewport: [0, 0, innerWidth, innerHeight],
        onTop: corners.every(([x, y]) => document.elementFromPoint(x, y).closest("#tavro-offline") !== null),
      };
    });
    assert.deepEqual(seen.rect, seen.viewport);
    assert.ok(seen.onTop);
    assert.equal((await overlay(page)).count, 1);
  }));

  it("is mounted once the content has loaded when shown before the root element exists", () => inWindow({
    before: [fixtures.offlineAtStart],
    // Two more shows while the document is still empty: still one overlay.
    scripts: ["offline.js", "window.__tavroOffline.show(() => {}); window.__tavroOffline.show(() => {});", "downloads.js"],
  }, async ({ page }) => {
    await page.goto(LIVE_PAGE);
    assert.equal(await page.evaluate(() => window.__rootAtStart), null, "the scripts ran before the root element existed");
    const shown = await overlay(page);
    assert.equal(shown.count, 1);
    assert.ok(shown.parentIsRoot && shown.lastChild);
    assert.equal(await page.evaluate(() => document.getElementById("content").textContent), "/invoices");
  }));

  it("ignores a second show: the first retry action stays", () => inWindow({}, async ({ page }) => {
    await page.goto(LOCAL_PAGE);
    await page.evaluate(() => {
      window.__retried = [];
      window.__tavroOffline.show(() => window.__retried.push("first"));
      document.querySelector("#tavro-offline h1").dataset.mark = "first overlay";
      window.__tavroOffline.show(() => window.__retried.push("second"));
    });
    assert.equal(await page.evaluate(() => document.querySelector("#tavro-offline h1").dataset.mark), "first overlay");
    await page.click("#tavro-offline button");
    await page.waitForFunction(() => window.__retried.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__retried), ["first"]);
    assert.equal(await overlay(page), null);
  }));

  it("hide removes the overlay, and without one does nothing", () => inWindow({}, async ({ page }) => {
    await page.goto(LIVE_PAGE);
    const before = await page.evaluate(() => document.documentElement.outerHTML);
    await page.evaluate(() => window.__tavroOffline.hide());
    assert.equal(await page.evaluate(() => document.documentElement.outerHTML), before);
    await showOverlay(page);
    await page.evaluate(() => window.__tavroOffline.hide());
    assert.equal(await overlay(page), null);
    assert.equal(await page.evaluate(() => document.documentElement.outerHTML), before);
    assert.deepEqual(page.errors, []);
  }));
});

describe("retry", () => {
  it("checks, returns to its label on failure and leaves on success", () => inWindow({ before: [fixtures.fetches] }, async ({ page, service }) => {
    await page.goto(LOCAL_PAGE);
    await showOverlay(page);
    service.hold();
    await page.click("#tavro-offline button");
    assert.deepEqual((await overlay(page)).button, { text: "Checking connection...", type: "button", disabled: true });
    await page.click("#tavro-offline button", { force: true });
    assert.equal(await page.evaluate(() => window.__fetches.length), 1, "a disabled button sends no probe");

    await (await service.heldProbe()).abort("internetdisconnected");
    await page.waitForFunction(() => !document.querySelector("#tavro-offline button").disabled);
    assert.deepEqual((await overlay(page)).button, { text: "Try again", type: "button", disabled: false });
    assert.deepEqual(await page.evaluate(() => window.__retried), []);

    service.up();
    await page.click("#tavro-offline button");
    await page.waitForFunction(() => window.__retried.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__retried), [false], "called once, after the overlay was removed");
    assert.equal(await overlay(page), null);
    assert.equal(await page.evaluate(() => window.__fetches.length), 2);
  }));
});

describe("probe", () => {
  it("asks the bare service host for robots.txt, uncached and opaque", () => inWindow({ before: [fixtures.fetches] }, async ({ page, service }) => {
    await page.goto("https://www.tavro.test/quotes");
    assert.equal(await page.evaluate(() => window.__tavroOffline.reachable()), true);
    assert.deepEqual(await page.evaluate(() => window.__fetches), [
      { url: "https://tavro.test/robots.txt", mode: "no-cors", cache: "no-store", signal: true },
    ]);
    assert.equal(service.probes[0].method(), "GET");
  }));

  // The answer carries no CORS headers: only an opaque request sees it from a local page.
  for (const status of [200, 204, 404, 500, 503]) {
    it(`counts an answer with status ${status} as reachable`, () => inWindow({}, async ({ page, service }) => {
      await page.goto(LOCAL_PAGE);
      service.up(status);
      assert.equal(await page.evaluate(() => window.__tavroOffline.reachable()), true);
    }));
  }

  it("counts a network error as unreachable", () => inWindow({}, async ({ page, service }) => {
    await page.goto(LOCAL_PAGE);
    service.down();
    assert.equal(await page.evaluate(() => window.__tavroOffline.reachable()), false);
  }));

  it("gives up after 6000 ms, each probe on its own timer", () => inWindow({ clock: true }, async ({ page, service }) => {
    await page.goto(LOCAL_PAGE);
    service.hold();
    const settled = () => page.evaluate(() => window.__results.slice());
    await page.evaluate(() => {
      window.__results = [];
      window.__first = window.__tavroOffline.reachable().then((ok) => window.__results.push(["first", ok]));
    });
    await page.clock.runFor(3000);
    await page.evaluate(() => {
      window.__second = window.__tavroOffline.reachable().then((ok) => window.__results.push(["second", ok]));
    });
    await page.clock.runFor(2999);
    assert.deepEqual(await settled(), []);
    await page.clock.runFor(1);
    await page.evaluate(() => window.__first);
    assert.deepEqual(await settled(), [["first", false]]);
    await page.clock.runFor(3000);
    await page.evaluate(() => window.__second);
    assert.deepEqual(await settled(), [["first", false], ["second", false]]);
  }));

  it("an answer just in time wins over the limit", () => inWindow({ clock: true }, async ({ page, service }) => {
    await page.goto(LOCAL_PAGE);
    service.hold();
    await page.evaluate(() => { window.__probe = window.__tavroOffline.reachable(); });
    await page.clock.runFor(5999);
    await (await service.heldProbe()).fulfill({ status: 200, body: "" });
    assert.equal(await page.evaluate(() => window.__probe), true);
    await page.clock.runFor(10000);
  }));
});

describe("live pages", () => {
  it("show the overlay when the connection drops and reload when it is back", () => inWindow({}, async ({ context, page, service }) => {
    await page.goto(LIVE_PAGE);
    await context.setOffline(true);
    await page.waitForSelector("#tavro-offline");
    assert.equal((await overlay(page)).logo, null);
    const reloaded = page.waitForEvent("load");
    await context.setOffline(false);
    await reloaded;
    assert.equal(await overlay(page), null);
    assert.equal(service.count(LIVE_PAGE), 2);
    assert.equal(service.probes.length, 1);
  }));

  it("keep the overlay when the service does not answer after coming online", () => inWindow({ before: [fixtures.fetches] }, async ({ page, service }) => {
    await page.goto(LIVE_PAGE);
    await page.evaluate(() => { window.__sameLoad = true; window.dispatchEvent(new Event("offline")); });
    service.down();
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    assert.equal(await fetchesSettled(page), 1);
    assert.equal(await page.evaluate(() => window.__sameLoad), true, "no reload");
    assert.equal((await overlay(page)).button.disabled, false, "the user can still retry");
  }));

  it("probe once when coming online without an overlay, and change nothing", () => inWindow({ before: [fixtures.fetches] }, async ({ page, service }) => {
    await page.goto(LIVE_PAGE);
    await page.evaluate(() => { window.__sameLoad = true; window.dispatchEvent(new Event("online")); });
    assert.equal(await fetchesSettled(page), 1);
    assert.equal(service.probes.length, 1);
    assert.equal(await page.evaluate(() => window.__sameLoad), true, "no reload");
    assert.equal(await overlay(page), null);
  }));

  it("reload from the retry button", () => inWindow({}, async ({ context, page, service }) => {
    await page.goto(LIVE_PAGE);
    await context.setOffline(true);
    await page.waitForSelector("#tavro-offline");
    // The routed probe answers although the browser still thinks it is offline.
    const reloaded = page.waitForEvent("load");
    await page.click("#tavro-offline button");
    await reloaded;
    assert.equal(service.count(LIVE_PAGE), 2);
    await context.setOffline(false);
  }));
});
