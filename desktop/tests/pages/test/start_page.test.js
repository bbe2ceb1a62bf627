// The start page: its document and styles, the probe that leads to the
// dashboard, and the offline screen with its retry.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const { LOCAL_ORIGIN, SERVICE_ORIGIN, useBrowser, fixtures, fetchesSettled, screenshotPath } = require("./support/browser");

const START = `${LOCAL_ORIGIN}/index.html`;
const DASHBOARD = `${SERVICE_ORIGIN}/dashboard`;

const inWindow = useBrowser();

// The start page while its probe is still waiting for the service.
async function probing(page, service) {
  service.hold();
  await page.goto(START);
  await page.waitForFunction(() => document.querySelector("img").complete);
}

describe("document", () => {
  it("is the small page of the product's logo", () => inWindow({}, async ({ page, service }) => {
    await probing(page, service);
    const seen = await page.evaluate(() => ({
      doctype: document.doctype && document.doctype.name,
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]').content,
      title: document.title,
      body: [...document.body.children].map((e) => e.tagName),
      logo: { src: document.querySelector("img").getAttribute("src"), alt: document.querySelector("img").alt, size: document.querySelector("img").naturalWidth },
      destination: DEST,
      styleSheets: document.styleSheets.length,
    }));
    assert.deepEqual(seen, {
      doctype: "html", lang: "en", charset: "UTF-8", viewport: "width=device-width, initial-scale=1.0", title: "Tavro",
      body: ["IMG", "SCRIPT"], logo: { src: "logo.png", alt: "Tavro", size: 256 },
      destination: "https://tavro.test/dashboard", styleSheets: 1,
    });
    // Nothing loaded but the page, its logo and the probe.
    await service.heldProbe();
    assert.deepEqual(service.requests.sort(), [START, `${LOCAL_ORIGIN}/logo.png`, `${SERVICE_ORIGIN}/robots.txt`].sort());
  }));

  it("speaks English whatever the user's language", () => inWindow({ locale: "de-DE" }, async ({ page, service }) => {
    await probing(page, service);
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
  }));
});

describe("styles", () => {
  function look(page) {
    return page.evaluate(() => {
      const img = getComputedStyle(document.querySelector("img"));
      const html = getComputedStyle(document.documentElement);
      const body = getComputedStyle(document.body);
      return {
        html: [html.height === `${innerHeight}px`, html.marginTop, html.backgroundColor],
        body: [body.height === `${innerHeight}px`, body.marginTop, body.backgroundColor, body.display, body.alignItems, body.justifyContent],
        img: [img.width, img.height, img.borderTopLeftRadius, img.animationName, img.animationDuration,
          img.animationTimingFunction, img.animationIterationCount],
      };
    });
  }

  it("centres the pulsing logo on the light background", () => inWindow({}, async ({ page, service }) => {
    await probing(page, service);
    assert.deepEqual(await look(page), {
      html: [true, "0px", "rgb(254, 251, 246)"],
      body: [true, "0px", "rgb(254, 251, 246)", "flex", "center", "center"],
      img: ["72px", "72px", "18px", "pulse", "1.6s", "ease-in-out", "infinite"],
    });
    const centre = await page.evaluate(() => {
      const r = document.querySelector("img").getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2, innerWidth / 2, innerHeight / 2].map(Math.round);
    });
    assert.deepEqual(centre.slice(0, 2), centre.slice(2));
  }));

  it("breathes between 55 % at 97 % size and full opacity at full size", () => inWindow({}, async ({ page, service }) => {
    await probing(page, service);
    const frames = await page.evaluate(() => {
      const rule = [...document.styleSheets[0].cssRules].find((r) => r instanceof CSSKeyframesRule && r.name === "pulse");
      return [...rule.cssRules].map((k) => [k.keyText, k.style.opacity, k.style.transform]);
    });
    assert.deepEqual(frames, [["0%, 100%", "0.55", "scale(0.97)"], ["50%", "1", "scale(1)"]]);
  }));

  it("stands still under reduced motion", () => inWindow({ reducedMotion: "reduce" }, async ({ page, service }) => {
    await probing(page, service);
    const img = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector("img"));
      return [style.animationName, style.opacity, style.transform, style.width];
    });
    assert.deepEqual(img, ["none", "1", "none", "72px"]);
  }));

  it("takes the dark background in a dark scheme", () => inWindow({ colorScheme: "dark" }, async ({ page, service }) => {
    await probing(page, service);
    const seen = await look(page);
    assert.equal(seen.html[2], "rgb(31, 30, 28)");
    assert.equal(seen.body[2], "rgb(31, 30, 28)");
  }));
});

describe("probe", () => {
  // The window's history before the start page: Playwright's first blank page.
  for (const status of [200, 404, 500]) {
    it(`opens the dashboard when the service answers with ${status}, replacing the start page`, () => inWindow({}, async ({ page, service }) => {
      await probing(page, service);
      const entries = await page.evaluate(() => history.length);
      await (await service.heldProbe()).fulfill({ status, body: "" });
      await page.waitForURL(DASHBOARD);
      assert.equal(service.probes.length, 1);
      assert.equal(await page.evaluate(() => history.length), entries, "the dashboard took the start page's entry");
      await page.goBack();
      assert.equal(page.url(), "about:blank", "going back skips the start page");
    }));
  }

  it("waits for the probe before leaving", () => inWindow({}, async ({ page, service }) => {
    await probing(page, service);
    assert.equal(page.url(), START);
    assert.equal(await page.$("#tavro-offline"), null);
    await (await service.heldProbe()).fulfill({ status: 200, body: "" });
    await page.waitForURL(DASHBOARD);
  }));

  it("shows the offline screen after 6000 ms without an answer", () => inWindow({ clock: true }, async ({ page, service }) => {
    await probing(page, service);
    await page.clock.runFor(5999);
    assert.equal(await page.$("#tavro-offline"), null);
    await page.clock.runFor(1);
    await page.waitForSelector("#tavro-offline", { polling: "mutation" });
    assert.equal(page.url(), START);
  }));
});

describe("offline", () => {
  it("shows the overlay with the logo, waits for the user, and retries to the dashboard", () => inWindow({
    before: [fixtures.fetches],
  }, async ({ context, page, service }) => {
    service.down();
    await page.goto(START);
    await page.waitForSelector("#tavro-offline");
    const seen = await page.evaluate(() => {
      const logo = document.querySelector("#tavro-offline img");
      const style = getComputedStyle(logo);
      return { src: logo.getAttribute("src"), size: [style.width, style.height, style.borderTopLeftRadius], animation: style.animationName };
    });
    // The start page's image rule reaches the overlay's logo; the overlay's rules set its size.
    assert.deepEqual(seen, { src: "logo.png", size: ["64px", "64px", "16px"], animation: "pulse" });
    await page.screenshot({ path: screenshotPath("start-offline-en.png") });

    // The connection comes back: nothing happens on the start page.
    await context.setOffline(true);
    await context.setOffline(false);
    assert.equal(await fetchesSettled(page), 1);
    assert.equal(service.probes.length, 1);
    assert.ok(await page.$("#tavro-offline"));

    // A retry that fails leaves the overlay with the button ready again.
    await page.click("#tavro-offline button");
    assert.equal(await fetchesSettled(page), 2);
    const button = await page.evaluate(() => {
      const b = document.querySelector("#tavro-offline button");
      return [b.textContent, b.disabled];
    });
    assert.deepEqual(button, ["Try again", false]);

    service.up();
    await page.click("#tavro-offline button");
    await page.waitForURL(DASHBOARD);
    await page.goBack();
    assert.equal(page.url(), "about:blank");
  }));

  it("stops the overlay's logo too under reduced motion", () => inWindow({ reducedMotion: "reduce" }, async ({ page, service }) => {
    service.down();
    await page.goto(START);
    await page.waitForSelector("#tavro-offline");
    const logo = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector("#tavro-offline img"));
      return [style.animationName, style.opacity, style.width];
    });
    assert.deepEqual(logo, ["none", "1", "64px"]);
  }));

  it("keeps its own overlay colours in a dark scheme", () => inWindow({ colorScheme: "dark" }, async ({ page, service }) => {
    service.down();
    await page.goto(START);
    await page.waitForSelector("#tavro-offline");
    const colours = await page.evaluate(() => {
      const style = getComputedStyle(document.getElementById("tavro-offline"));
      return [style.backgroundColor, style.color];
    });
    assert.deepEqual(colours, ["rgb(31, 30, 28)", "rgb(254, 251, 246)"]);
    await page.screenshot({ path: screenshotPath("start-offline-dark.png") });
  }));
});
