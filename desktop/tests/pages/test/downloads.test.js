// The download page script: new-tab links and window-opening calls turned into
// downloads, and the toast through which the download handler reports.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const { SERVICE_ORIGIN, useBrowser, html, fixtures, screenshotPath } = require("./support/browser");

const DOCUMENTS = `${SERVICE_ORIGIN}/documents/list`;
const PATH = "/home/user/Downloads/invoice 2024-07.pdf";

const inWindow = useBrowser();

describe("link conversion", () => {
  // The page's links, and its own listeners: on the link, on the document in
  // the capture phase, and on the window in the bubble phase (where the external
  // opener listens too). The window listener keeps left-alone clicks in the page.
  const LINKS = html(`
    <a id="same" target="_blank" href="/files/invoice.pdf">Invoice</a>
    <a id="absolute" target="_blank" href="https://tavro.test/files/quote.pdf">Quote</a>
    <a id="inner" target="_blank" href="/files/contract.pdf"><span id="icon">&#8595;</span> Contract</a>
    <a id="blob" target="_blank">Receipt</a>
    <a id="foreign-blob" target="_blank" href="blob:https://other.test/6a1f0c4e-0000-4000-8000-000000000000">Foreign</a>
    <a id="no-target" href="/files/in-window.pdf">In window</a>
    <a id="other-origin" target="_blank" href="https://other.test/file.pdf">Elsewhere</a>
    <a id="www" target="_blank" href="https://www.tavro.test/files/file.pdf">www</a>
    <a id="with-download" target="_blank" href="/files/named.pdf" download="named.pdf">Named</a>
    <a id="no-href" target="_blank">No address</a>
    <a id="unparsable" target="_blank" href="http://[bad">Bad</a>
    <button id="plain">Not a link</button>
    <script>
      document.getElementById("blob").href = URL.createObjectURL(new Blob(["receipt"], { type: "text/plain" }));
      window.__seen = [];
      const note = (where) => (e) => window.__seen.push({ where, id: e.target.id || "(" + e.target.tagName + ")", prevented: e.defaultPrevented });
      document.querySelectorAll("a").forEach((a) => a.addEventListener("click", note("link")));
      document.addEventListener("click", note("document"), true);
      // Keeps a left-alone link from navigating or opening a tab; the hidden download link is let through.
      window.addEventListener("click", (e) => { note("window")(e); if (e.target.id) e.preventDefault(); });
    </script>`);

  async function clickLink(page, selector) {
    await page.evaluate(() => { window.__seen = []; window.__linkClicks = []; });
    await page.click(selector);
    return page.evaluate(() => ({ seen: window.__seen, linkClicks: window.__linkClicks, leftover: document.querySelectorAll("a:not([id])").length }));
  }

  for (const [id, clicked] of [["same", "#same"], ["absolute", "#absolute"], ["inner", "#icon"], ["blob", "#blob"]]) {
    it(`downloads ${id === "inner" ? "a link through an element inside it" : `a ${id} new-tab link`}`, () => inWindow({
      before: [fixtures.linkClicks],
    }, async ({ context, page, service }) => {
      service.page(DOCUMENTS, LINKS);
      await page.goto(DOCUMENTS);
      const href = await page.evaluate((id) => document.getElementById(id).href, id);
      const download = page.waitForEvent("download");
      const result = await clickLink(page, clicked);
      assert.equal((await download).url(), href);
      // One hidden download link for the same address, clicked and removed again.
      assert.deepEqual(result.linkClicks, [{ href, download: "", hasDownload: true, display: "none", inBody: true }]);
      assert.equal(result.leftover, 0);
      // The converted click never reached the page's listeners; only the hidden link's click did.
      assert.deepEqual(result.seen.filter((s) => s.id !== "(A)"), []);
      assert.equal(context.pages().length, 1, "no new window");
    }));
  }

  it("converts a blob link of any origin", () => inWindow({ before: [fixtures.linkClicks] }, async ({ page, service }) => {
    service.page(DOCUMENTS, LINKS);
    await page.goto(DOCUMENTS);
    const result = await clickLink(page, "#foreign-blob");
    assert.equal(result.linkClicks.length, 1);
    assert.equal(result.linkClicks[0].href, "blob:https://other.test/6a1f0c4e-0000-4000-8000-000000000000");
    assert.deepEqual(result.seen.filter((s) => s.id !== "(A)"), []);
  }));

  it("does not take two opaque origins for the same origin", () => inWindow({ before: [fixtures.linkClicks] }, async ({ page }) => {
    // A data: page and a data: link both have the origin "null", and are still not one origin.
    await page.goto(`data:text/html,${encodeURIComponent(`<a id="data" target="_blank" href="data:text/plain,hello">Data</a>
      <script>window.__seen = []; window.addEventListener("click", (e) => { window.__seen.push(e.target.id); e.preventDefault(); });</script>`)}`);
    assert.equal(await page.evaluate(() => location.origin), "null");
    await page.click("#data");
    assert.deepEqual(await page.evaluate(() => [window.__seen, window.__linkClicks.length]), [["data"], 0]);
  }));

  for (const id of ["no-target", "other-origin", "www", "with-download", "no-href", "unparsable", "plain"]) {
    it(`leaves the ${id} click alone`, () => inWindow({ before: [fixtures.linkClicks] }, async ({ page, service }) => {
      service.page(DOCUMENTS, LINKS);
      await page.goto(DOCUMENTS);
      const result = await clickLink(page, `#${id}`);
      assert.deepEqual(result.linkClicks, []);
      const where = result.seen.map((s) => [s.where, s.id, s.prevented]);
      const expected = id === "plain" ? [["document", id, false], ["window", id, false]]
        : [["document", id, false], ["link", id, false], ["window", id, false]];
      assert.deepEqual(where, expected);
    }));
  }
});

describe("window.open", () => {
  async function opened(page, call) {
    return page.evaluate(async (call) => {
      window.__opened = [];
      window.__linkClicks = [];
      const result = (0, eval)(call);
      return { result, opened: window.__opened, linkClicks: window.__linkClicks.map((c) => [c.href, c.download, c.display]) };
    }, call);
  }

  const DOWNLOADS = [
    ["window.open('/files/a.pdf')", "https://tavro.test/files/a.pdf"],
    ["window.open('a.pdf', '_blank')", "https://tavro.test/documents/a.pdf"],
    ["window.open('https://tavro.test/files/b.pdf', '_blank', 'noopener')", "https://tavro.test/files/b.pdf"],
    ["window.open(new URL('/files/c.pdf', location.href))", "https://tavro.test/files/c.pdf"],
  ];
  for (const [call, href] of DOWNLOADS) {
    it(`${call} downloads and returns null`, () => inWindow({ before: [fixtures.pageOpen, fixtures.linkClicks] }, async ({ page }) => {
      await page.goto(DOCUMENTS);
      const download = page.waitForEvent("download");
      assert.deepEqual(await opened(page, call), { result: null, opened: [], linkClicks: [[href, "", "none"]] });
      assert.equal((await download).url(), href);
    }));
  }

  it("downloads a blob", () => inWindow({ before: [fixtures.pageOpen, fixtures.linkClicks] }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    const download = page.waitForEvent("download");
    const seen = await opened(page, "window.__blob = URL.createObjectURL(new Blob(['x'])); window.open(window.__blob)");
    const blob = await page.evaluate(() => window.__blob);
    assert.deepEqual(seen, { result: null, opened: [], linkClicks: [[blob, "", "none"]] });
    assert.equal((await download).url(), blob);
  }));

  const PAGE_OPENS = [
    ["window.open('https://other.test/help', '_blank', 'noopener')", ["https://other.test/help", "_blank", "noopener"]],
    ["window.open('https://www.tavro.test/files/a.pdf')", ["https://www.tavro.test/files/a.pdf"]],
    ["window.open()", []],
    ["window.open(undefined, 'name')", [undefined, "name"]],
    ["window.open('')", [""]],
    ["window.open('', 'report')", ["", "report"]],
    ["window.open('http://[bad')", ["http://[bad"]],
  ];
  for (const [call, args] of PAGE_OPENS) {
    it(`${call} reaches the page's own open unchanged`, () => inWindow({ before: [fixtures.pageOpen, fixtures.linkClicks] }, async ({ page }) => {
      await page.goto(DOCUMENTS);
      assert.deepEqual(await opened(page, call), {
        result: "page-window", opened: [{ args, self: true, length: args.length }], linkClicks: [],
      });
    }));
  }

  it("hands the call to the page's own open when the page has no body", () => inWindow({ before: [fixtures.pageOpen] }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    const seen = await opened(page, "document.body.remove(); window.open('/files/a.pdf')");
    assert.deepEqual(seen.opened, [{ args: ["/files/a.pdf"], self: true, length: 1 }]);
    assert.equal(seen.result, "page-window");
  }));
});

describe("the program's own download", () => {
  // Where the page bridge offers it, the address goes to the program instead
  // of a hidden link; a refusal falls back to the link.
  async function convert(page, how) {
    return page.evaluate(async (how) => {
      window.__linkClicks = [];
      window.__opened = [];
      let result;
      if (how === "open") {
        result = window.open("/files/a.pdf");
      } else {
        const link = document.createElement("a");
        link.target = "_blank";
        link.href = "/files/a.pdf";
        document.body.appendChild(link);
        link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
        link.remove();
      }
      return { result, asked: window.__asked, links: window.__linkClicks.map((c) => c.href), opened: window.__opened.length };
    }, how);
  }

  const ADDRESS = "https://tavro.test/files/a.pdf";
  const CASES = [
    // answer of the program, how the page asks, what the page's open returns, hidden links clicked
    [true, "open", null, []],
    [true, "link", undefined, []],
    [false, "open", null, [ADDRESS]],
    [false, "link", undefined, [ADDRESS]],
    [undefined, "open", null, [ADDRESS]],
  ];
  for (const [answer, how, result, links] of CASES) {
    it(`${how === "open" ? "window.open" : "a new-tab link"} with the program answering ${answer}`, () => inWindow({
      before: [fixtures.pageOpen, fixtures.linkClicks, fixtures.downloadBridge(answer)],
    }, async ({ page }) => {
      await page.goto(DOCUMENTS);
      const seen = await convert(page, how);
      assert.deepEqual(seen, { result, asked: [ADDRESS], links, opened: 0 });
    }));
  }

  it("asks for each of many downloads in one task", () => inWindow({
    before: [fixtures.pageOpen, fixtures.linkClicks, fixtures.downloadBridge(true)],
  }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    const seen = await page.evaluate(() => {
      const blob = URL.createObjectURL(new Blob(["x"]));
      const results = [window.open("/files/1.bin"), window.open(blob), window.open("/files/2.bin")];
      return { results, asked: window.__asked, blob, links: window.__linkClicks.length };
    });
    assert.deepEqual(seen.results, [null, null, null]);
    assert.deepEqual(seen.asked, ["https://tavro.test/files/1.bin", seen.blob, "https://tavro.test/files/2.bin"]);
    assert.equal(seen.links, 0);
  }));

  describe("a blob handed to the program", () => {
    // Whether the blob's address can still be read, from the page.
    const readable = (page, address) => page.evaluate((address) =>
      fetch(address).then((response) => response.text(), () => null), address);

    async function openAndLetGo(page) {
      await page.goto(DOCUMENTS);
      return page.evaluate(() => {
        const blob = URL.createObjectURL(new Blob(["receipt"], { type: "text/plain" }));
        const other = URL.createObjectURL(new Blob(["other"]));
        window.open(blob);
        URL.revokeObjectURL(blob);
        URL.revokeObjectURL(other);
        return { blob, other };
      });
    }

    // What the program answers, and the hidden links the page clicks after.
    const CASES = [
      ["read", true, 0],
      ["never read, clicked as a link", false, 1],
    ];
    for (const [name, read, links] of CASES) {
      it(`stays readable until the program has ended with it: ${name}`, () => inWindow({
        before: [fixtures.pageOpen, fixtures.linkClicks, fixtures.downloadBridge(true)],
      }, async ({ page }) => {
        const { blob, other } = await openAndLetGo(page);
        assert.equal(await readable(page, other), null, "a blob that was not handed over is let go at once");
        assert.equal(await readable(page, blob), "receipt", "before the answer");
        await page.evaluate((read) => window.__ended[0](read), read);
        const seen = await page.evaluate(() => ({
          asked: window.__asked, ended: window.__ended.map((e) => typeof e), links: window.__linkClicks.map((c) => c.href),
        }));
        assert.deepEqual(seen, { asked: [blob], ended: ["function"], links: Array(links).fill(blob) });
        assert.equal(await readable(page, blob), null, "the page's own revocation took effect in the end");
      }));
    }

    it("is let go at once when the program does not take it", () => inWindow({
      before: [fixtures.pageOpen, fixtures.linkClicks, fixtures.downloadBridge(false)],
    }, async ({ page }) => {
      const { blob } = await openAndLetGo(page);
      assert.deepEqual(await page.evaluate(() => window.__linkClicks.map((c) => c.href)), [blob]);
      assert.equal(await readable(page, blob), null);
    }));

    it("is not kept when the page never lets it go", () => inWindow({
      before: [fixtures.pageOpen, fixtures.linkClicks, fixtures.downloadBridge(true)],
    }, async ({ page }) => {
      await page.goto(DOCUMENTS);
      const blob = await page.evaluate(() => {
        const blob = URL.createObjectURL(new Blob(["kept by the page"]));
        window.open(blob);
        window.__ended[0](true);
        return blob;
      });
      assert.equal(await readable(page, blob), "kept by the page");
      await page.evaluate((blob) => URL.revokeObjectURL(blob), blob);
      assert.equal(await readable(page, blob), null);
    }));
  });

  it("is not asked when the page has no body", () => inWindow({
    before: [fixtures.pageOpen, fixtures.downloadBridge(true)],
  }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    const seen = await page.evaluate(() => { document.body.remove(); return [window.open("/files/a.pdf"), window.__asked]; });
    assert.deepEqual(seen, ["page-window", []]);
  }));
});

// What the toast shows, or null when there is none.
function toast(page) {
  return page.evaluate(() => {
    const boxes = document.querySelectorAll('div[role="status"]');
    if (boxes.length === 0) return null;
    const box = boxes[0];
    const style = getComputedStyle(box);
    const [dot, label, button] = box.children;
    const dotStyle = getComputedStyle(dot);
    return {
      count: boxes.length,
      parentIsBody: box.parentNode === document.body,
      live: box.getAttribute("aria-live"),
      shown: [box.style.opacity, box.style.transform],
      children: [...box.children].map((e) => e.tagName),
      dot: {
        colour: dotStyle.backgroundColor,
        size: [dotStyle.width, dotStyle.height, dotStyle.borderTopLeftRadius, dotStyle.flexGrow, dotStyle.flexShrink],
        pulse: dot.getAnimations().map((a) => ({
          keyframes: a.effect.getKeyframes().map((k) => [k.computedOffset, Number(k.opacity)]),
          duration: a.effect.getTiming().duration,
          direction: a.effect.getTiming().direction,
          iterations: String(a.effect.getTiming().iterations),
        })),
      },
      text: label.textContent,
      title: label.title,
      button: button ? {
        text: button.textContent,
        type: button.getAttribute("type"),
        colours: [getComputedStyle(button).backgroundColor, getComputedStyle(button).color],
      } : null,
      box: {
        position: style.position, right: style.right, bottom: style.bottom, zIndex: style.zIndex, maxWidth: style.maxWidth,
        display: style.display, alignItems: style.alignItems, gap: style.columnGap,
        padding: [style.paddingTop, style.paddingRight], radius: style.borderTopLeftRadius,
        font: [style.fontSize, style.lineHeight], background: style.backgroundColor, color: style.color,
        border: [style.borderTopWidth, style.borderTopStyle, style.borderTopColor], shadow: style.boxShadow,
        transition: [style.transitionProperty, style.transitionDuration],
      },
    };
  });
}

const report = (page, call, arg) => page.evaluate(call, arg);

describe("toast", () => {
  it("shows a busy start with a pulsing gold dot and stays", () => inWindow({ clock: true }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, () => window.__tavroDownload.start("invoice.pdf", null));
    const before = await toast(page);
    assert.deepEqual(before.shown, ["0", "translateY(8px)"], "starts transparent and 8 px low");
    await page.clock.runFor(20);
    const seen = await toast(page);
    assert.deepEqual(seen, {
      count: 1, parentIsBody: true, live: "polite", shown: ["1", "none"], children: ["SPAN", "SPAN"],
      dot: {
        colour: "rgb(198, 161, 70)", size: ["8px", "8px", "50%", "0", "0"],
        pulse: [{ keyframes: [[0, 0.3], [1, 1]], duration: 700, direction: "alternate", iterations: "Infinity" }],
      },
      text: "Downloading: invoice.pdf", title: "Downloading: invoice.pdf", button: null,
      box: {
        position: "fixed", right: "20px", bottom: "20px", zIndex: "2147483647", maxWidth: "360px",
        display: "flex", alignItems: "center", gap: "12px", padding: ["12px", "14px"], radius: "12px",
        font: ["13px", "18.2px"], background: "rgb(46, 44, 43)", color: "rgb(254, 251, 246)",
        border: ["1px", "solid", "rgba(198, 161, 70, 0.55)"], shadow: "rgba(0, 0, 0, 0.28) 0px 8px 28px 0px",
        transition: ["opacity, transform", "0.2s, 0.2s"],
      },
    });
    await page.clock.runFor(600000);
    assert.deepEqual((await toast(page)).shown, ["1", "none"]);
  }));

  it("replaces a start with the saved file, its button and an 8000 ms timer", () => inWindow({ clock: true }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, () => window.__tavroDownload.start("invoice 2024-07.pdf", null));
    await page.clock.runFor(1000);
    await report(page, (path) => window.__tavroDownload.done("invoice 2024-07.pdf", path), PATH);
    await page.clock.runFor(20);
    const seen = await toast(page);
    assert.equal(seen.count, 1);
    assert.deepEqual(seen.children, ["SPAN", "SPAN", "BUTTON"]);
    assert.deepEqual(seen.dot.pulse, [], "a still dot");
    assert.equal(seen.dot.colour, "rgb(198, 161, 70)");
    assert.equal(seen.text, "Saved to Downloads: invoice 2024-07.pdf");
    assert.deepEqual(seen.button, { text: "Show in folder", type: "button", colours: ["rgb(198, 161, 70)", "rgb(46, 44, 43)"] });
    await page.clock.runFor(7979);
    assert.deepEqual((await toast(page)).shown, ["1", "none"]);
    await page.clock.runFor(1);
    const hidden = await toast(page);
    assert.deepEqual(hidden.shown, ["0", "translateY(8px)"]);
    assert.equal(hidden.text, "Saved to Downloads: invoice 2024-07.pdf", "the hidden toast keeps its last content");
  }));

  it("shows a failure with a red dot for 7000 ms", () => inWindow({ clock: true }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, () => window.__tavroDownload.fail("quote.pdf", null));
    await page.clock.runFor(6999);
    const seen = await toast(page);
    assert.deepEqual([seen.text, seen.dot.colour, seen.dot.pulse, seen.button, seen.shown],
      ["Download failed: quote.pdf", "rgb(197, 83, 75)", [], null, ["1", "none"]]);
    await page.clock.runFor(1);
    assert.deepEqual((await toast(page)).shown, ["0", "translateY(8px)"]);
  }));

  for (const path of [null, ""]) {
    it(`shows no button for a saved file without a path (${JSON.stringify(path)})`, () => inWindow({}, async ({ page }) => {
      await page.goto(DOCUMENTS);
      await report(page, (path) => window.__tavroDownload.done("download", path), path);
      const seen = await toast(page);
      assert.deepEqual([seen.text, seen.button], ["Saved to Downloads: download", null]);
    }));
  }

  it("lets only the latest message's timer hide the toast", () => inWindow({ clock: true }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, (path) => window.__tavroDownload.done("a.pdf", path), PATH);
    await page.clock.runFor(7000);
    await report(page, () => window.__tavroDownload.fail("b.pdf", null));
    await page.clock.runFor(6999);
    assert.deepEqual((await toast(page)).shown, ["1", "none"], "the first message's timer was cancelled");
    await page.clock.runFor(1);
    assert.deepEqual((await toast(page)).shown, ["0", "translateY(8px)"]);
    await report(page, () => window.__tavroDownload.start("c.pdf", null));
    await page.clock.runFor(20000);
    assert.deepEqual((await toast(page)).shown, ["1", "none"], "a busy message cancels the timer and stays");
  }));

  it("shares one toast between downloads and shows the latest message", () => inWindow({ clock: true }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, () => { window.__tavroDownload.start("first.pdf", null); window.__tavroDownload.start("second.pdf", null); });
    assert.equal((await toast(page)).text, "Downloading: second.pdf");
    await report(page, (path) => window.__tavroDownload.done("first.pdf", path), PATH);
    await page.clock.runFor(20);
    const seen = await toast(page);
    assert.deepEqual([seen.count, seen.text], [1, "Saved to Downloads: first.pdf"]);
    await page.clock.runFor(8000);
    assert.deepEqual((await toast(page)).shown, ["0", "translateY(8px)"], "hidden although the second download still runs");
  }));

  it("reuses the hidden toast, and makes a new one when the page removed it", () => inWindow({ clock: true }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, () => { window.__tavroDownload.fail("a.pdf", null); window.__first = document.querySelector('[role="status"]'); });
    await page.clock.runFor(7000);
    await report(page, () => window.__tavroDownload.start("b.pdf", null));
    await page.clock.runFor(20);
    assert.equal(await page.evaluate(() => document.querySelector('[role="status"]') === window.__first), true);
    assert.deepEqual((await toast(page)).shown, ["1", "none"]);

    await report(page, () => { window.__first.remove(); window.__tavroDownload.start("c.pdf", null); });
    await page.clock.runFor(20);
    assert.equal(await page.evaluate(() => document.querySelector('[role="status"]') !== window.__first), true);
    const seen = await toast(page);
    assert.deepEqual([seen.count, seen.text, seen.shown], [1, "Downloading: c.pdf", ["1", "none"]]);
  }));

  it("cuts a long name with an ellipsis and keeps the whole message in the tooltip", () => inWindow({}, async ({ page }) => {
    await page.goto(DOCUMENTS);
    const name = `${"Quarterly statement of accounts ".repeat(6)}.pdf`;
    await report(page, (name) => window.__tavroDownload.start(name, null), name);
    const seen = await page.evaluate(() => {
      const box = document.querySelector('[role="status"]');
      const label = box.children[1];
      const style = getComputedStyle(label);
      return [getComputedStyle(box).width, label.scrollWidth > label.clientWidth, style.textOverflow, style.whiteSpace, style.overflow, label.title];
    });
    assert.deepEqual(seen, ["360px", true, "ellipsis", "nowrap", "hidden", `Downloading: ${name}`]);
  }));

  it("writes names as text, not markup", () => inWindow({}, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, () => window.__tavroDownload.start("<img src=x onerror=window.__pwned=1>.pdf", null));
    const seen = await page.evaluate(() => [document.querySelector('[role="status"] img'), window.__pwned]);
    assert.deepEqual(seen, [null, undefined]);
    assert.equal((await toast(page)).text, "Downloading: <img src=x onerror=window.__pwned=1>.pdf");
  }));

  it("shows nothing on a page without a body", () => inWindow({}, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, () => { document.body.remove(); window.__tavroDownload.start("a.pdf", null); });
    assert.equal(await page.evaluate(() => document.querySelectorAll('[role="status"]').length), 0);
    assert.deepEqual(page.errors, []);
  }));

  it("does not come back from a fade-in frame that ran after it was hidden", () => inWindow({
    before: [fixtures.heldFrames, fixtures.internals()],
  }, async ({ page }) => {
    // A page in the background runs no animation frames until it is shown again.
    await page.goto(DOCUMENTS);
    await report(page, (path) => window.__tavroDownload.done("a.pdf", path), PATH);
    assert.deepEqual((await toast(page)).shown, ["0", "translateY(8px)"]);
    await page.click('[role="status"] button', { force: true });
    await report(page, () => window.__runFrames());
    assert.deepEqual((await toast(page)).shown, ["0", "translateY(8px)"]);

    await report(page, () => { window.__tavroDownload.start("b.pdf", null); window.__runFrames(); });
    assert.deepEqual((await toast(page)).shown, ["1", "none"]);
  }));

  it("replaces an earlier __tavroDownload", () => inWindow({ before: ["window.__tavroDownload = { start() { window.__old = true; } };"] }, async ({ page }) => {
    await page.goto(DOCUMENTS);
    await report(page, () => window.__tavroDownload.start("a.pdf", null));
    assert.equal(await page.evaluate(() => window.__old), undefined);
    assert.deepEqual(await page.evaluate(() => Object.keys(window.__tavroDownload).sort()), ["done", "fail", "start"]);
  }));
});

describe("show in folder", () => {
  const OUTCOMES = { resolve: "succeeds", reject: "is refused", throw: "throws at once", missing: "is not there" };
  for (const [behaviour, outcome] of Object.entries(OUTCOMES)) {
    it(`asks the opener to show the file and hides the toast (the command ${outcome})`, () => inWindow({
      before: behaviour === "missing" ? [] : [fixtures.internals(behaviour)],
    }, async ({ page }) => {
      await page.goto(DOCUMENTS);
      await report(page, (path) => window.__tavroDownload.done("invoice 2024-07.pdf", path), PATH);
      await page.waitForFunction(() => document.querySelector('[role="status"]').style.opacity === "1");
      if (behaviour === "resolve") {
        await page.waitForFunction(() => getComputedStyle(document.querySelector('[role="status"]')).opacity === "1");
        await page.screenshot({ path: screenshotPath("toast-saved-en.png") });
      }
      await page.click('[role="status"] button');
      assert.deepEqual((await toast(page)).shown, ["0", "translateY(8px)"]);
      if (behaviour !== "missing") {
        assert.deepEqual(await page.evaluate(() => window.__invoked),
          [{ command: "opener.show_item_in_folder", args: { paths: [PATH] } }]);
      }
      // Let a refused command settle: nothing reaches the page.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
      assert.deepEqual(page.errors, []);
    }));
  }
});

describe("language and platform", () => {
  const TEXTS = {
    en: ["Downloading", "Saved to Downloads", "Download failed", "Show in Finder", "Show in folder"],
    de: ["Wird heruntergeladen", "In Downloads gespeichert", "Download fehlgeschlagen", "Im Finder zeigen", "Im Ordner zeigen"],
    hu: ["Letöltés", "Mentve a Letöltésekbe", "A letöltés nem sikerült", "Megjelenítés a Finderben", "Megjelenítés a mappában"],
    tr: ["İndiriliyor", "İndirilenler klasörüne kaydedildi", "İndirme başarısız", "Finder'da göster", "Klasörde göster"],
  };
  const MAC_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36";

  const CASES = [
    { name: "de-AT", options: { locale: "de-AT" }, lang: "de", mac: false },
    { name: "HU", options: { locale: "HU" }, lang: "hu", mac: false },
    { name: "tr-TR", options: { locale: "tr-TR" }, lang: "tr", mac: false },
    { name: "pt-BR", options: { locale: "pt-BR" }, lang: "en", mac: false },
    { name: "an empty language", options: { before: [fixtures.language("")] }, lang: "en", mac: false },
    { name: "a one-letter language", options: { before: [fixtures.language("e")] }, lang: "en", mac: false },
    { name: "de-DE on a Mac", options: { locale: "de-DE", before: [fixtures.platform("MacIntel")] }, lang: "de", mac: true },
    { name: "a Mac told by its user agent alone", options: { userAgent: MAC_AGENT, before: [fixtures.platform("")] }, lang: "en", mac: true },
    { name: "a Linux platform with a Mac-like agent", options: { userAgent: MAC_AGENT, before: [fixtures.platform("Linux x86_64")] }, lang: "en", mac: false },
  ];

  for (const { name, options, lang, mac } of CASES) {
    it(`${name} gives ${lang}${mac ? " with the Finder" : ""}`, () => inWindow(options, async ({ page }) => {
      await page.goto(DOCUMENTS);
      const [downloading, saved, failed, showMac, showOther] = TEXTS[lang];
      await report(page, () => window.__tavroDownload.start("a.pdf", null));
      assert.equal((await toast(page)).text, `${downloading}: a.pdf`);
      await report(page, () => window.__tavroDownload.fail("a.pdf", null));
      assert.equal((await toast(page)).text, `${failed}: a.pdf`);
      await report(page, (path) => window.__tavroDownload.done("a.pdf", path), PATH);
      const seen = await toast(page);
      assert.equal(seen.text, `${saved}: a.pdf`);
      assert.equal(seen.button.text, mac ? showMac : showOther);
    }));
  }
});
