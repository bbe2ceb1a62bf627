// Shared set-up of the page tests: Debian's Chromium driven by playwright-core,
// a stand-in for the service and for the window's local pages, and the two page
// scripts injected in the window's order.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { before, after } = require("node:test");
const { chromium } = require("playwright-core");

const SERVICE_HOST = "tavro.test";
const PRODUCT_NAME = "Tavro";
const LOCAL_ORIGIN = "https://tavro.localhost";
const SERVICE_ORIGIN = `https://${SERVICE_HOST}`;
const LOCAL_PAGE = `${LOCAL_ORIGIN}/fixture.html`;
const SRC = path.resolve(__dirname, "../../../../../src");
const ARTIFACTS = path.resolve(__dirname, "../../artifacts");

const CHROMIUM_ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// A page file of src/ with the build-time settings written in, as the build does it.
function pageFile(name, settings = {}) {
  const bytes = fs.readFileSync(path.join(SRC, name));
  if (name.endsWith(".png")) return bytes;
  const host = settings.host ?? SERVICE_HOST;
  const product = settings.product ?? PRODUCT_NAME;
  return bytes.toString("utf8")
    .replaceAll("@TAVRO_SERVICE_HOST@", host)
    .replaceAll("@TAVRO_PRODUCT_NAME@", product);
}

// Playwright makes a fresh profile folder for every launch.
function launch() {
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: CHROMIUM_ARGS });
}

function html(body, title = "Service page") {
  return `<!DOCTYPE html><html lang="en"><head><meta charset="UTF-8"><title>${title}</title></head>` +
    `<body>${body}</body></html>`;
}

const TYPES = { ".html": "text/html; charset=utf-8", ".png": "image/png", ".js": "text/javascript" };

// Plays the service and the local pages. Every request of the context comes here.
class Service {
  constructor(settings) {
    this.settings = settings;
    this.pages = new Map([[LOCAL_PAGE, html("<main id=\"content\">local</main>", "Local page")]]); // address -> html
    this.requests = [];         // every address asked for, in order
    this.probes = [];           // the probe requests
    this.pendingProbes = [];    // routes of probes held by hold()
    this.answerProbe = (route) => route.fulfill({ status: 200, contentType: "text/plain", body: "User-agent: *\n" });
  }

  up(status = 200) {
    this.answerProbe = (route) => route.fulfill({ status, contentType: "text/plain", body: "" });
  }

  down() {
    this.answerProbe = (route) => route.abort("internetdisconnected");
  }

  // Probes wait until the test answers them through heldProbe().
  hold() {
    this.answerProbe = (route) => {
      this.pendingProbes.push(route);
      this.probeArrived?.();
    };
  }

  // The oldest held probe, once it has reached the service.
  async heldProbe() {
    while (this.pendingProbes.length === 0) {
      await new Promise((arrived) => { this.probeArrived = arrived; });
    }
    return this.pendingProbes.shift();
  }

  page(address, body) {
    this.pages.set(address, body);
  }

  count(address) {
    return this.requests.filter((a) => a === address).length;
  }

  async handle(route) {
    const request = route.request();
    const url = new URL(request.url());
    this.requests.push(request.url());
    if (url.href === `https://${this.settings.host ?? SERVICE_HOST}/robots.txt`) {
      this.probes.push(request);
      return this.answerProbe(route);
    }
    if (this.pages.has(url.href)) {
      return route.fulfill({ status: 200, contentType: TYPES[".html"], body: this.pages.get(url.href) });
    }
    if (url.pathname.startsWith("/files/")) {
      return route.fulfill({ status: 200, contentType: "application/pdf", body: "%PDF-1.4\n%%EOF\n" });
    }
    if (url.origin === LOCAL_ORIGIN) {
      const file = path.join(SRC, path.posix.normalize(url.pathname));
      if (path.dirname(file) === SRC && fs.existsSync(file)) {
        return route.fulfill({ status: 200, contentType: TYPES[path.extname(file)], body: pageFile(path.basename(file), this.settings) });
      }
      return route.fulfill({ status: 404, body: "" });
    }
    return route.fulfill({ status: 200, contentType: TYPES[".html"], body: html(`<main id="content">${url.pathname}</main>`) });
  }
}

// A browser context with the service stand-in, the fixture scripts `before`
// (functions or texts, run first) and the two page scripts in the window's order.
async function newWindow(browser, options = {}) {
  const { before = [], scripts = ["offline.js", "downloads.js"], settings = {}, clock = false, ...contextOptions } = options;
  const context = await browser.newContext({ acceptDownloads: true, ...contextOptions });
  const service = new Service(settings);
  await context.route(() => true, (route) => service.handle(route));
  for (const script of before) await context.addInitScript(script);
  // Page scripts by file name; other texts are fixtures that run after them.
  for (const script of scripts) {
    await context.addInitScript({ content: /^[a-z]+\.js$/.test(script) ? pageFile(script, settings) : script });
  }
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  if (clock) {
    // Time stands still: only the test moves it.
    await page.clock.install({ time: new Date("2030-01-01T00:00:00Z") });
    await page.clock.pauseAt(new Date("2030-01-01T00:00:01Z"));
  }
  return { context, page, service };
}

// Fixture scripts, run before the page scripts.
const fixtures = {
  language: (value) => `Object.defineProperty(Navigator.prototype, "language", { get: () => ${JSON.stringify(value)} });`,
  platform: (value) => `Object.defineProperty(Navigator.prototype, "platform", { get: () => ${JSON.stringify(value)} });`,
  offlineAtStart: `Object.defineProperty(Navigator.prototype, "onLine", { get: () => false });
    window.__rootAtStart = document.documentElement;`,
  // Records the listeners that the scripts attach to the window.
  listeners: `window.__listened = [];
    const add = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type, ...rest) {
      if (this === window) window.__listened.push(type);
      return add.call(this, type, ...rest);
    };`,
  // The page's own window.open, as the page scripts find it at load.
  pageOpen: `window.__opened = [];
    window.open = function (...args) {
      window.__opened.push({ args, self: this === window, length: args.length });
      return "page-window";
    };`,
  // Records every click() of a link: what the conversion's hidden download link looks like.
  linkClicks: `window.__linkClicks = [];
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      window.__linkClicks.push({ href: this.href, download: this.download, hasDownload: this.hasAttribute("download"),
        display: this.style.display, inBody: this.parentNode === document.body });
      return click.call(this);
    };`,
  // Records the fetch calls of the page, with their options, and when each settled.
  fetches: `window.__fetches = [];
    window.__fetchesDone = [];
    const fetch = window.fetch;
    window.fetch = function (input, init = {}) {
      const pending = fetch.call(this, input, init);
      window.__fetches.push({ url: String(input), mode: init.mode, cache: init.cache, signal: init.signal instanceof AbortSignal });
      window.__fetchesDone.push(pending.then(() => "answered", () => "failed"));
      return pending;
    };`,
  // Animation frames that run only when the test says so (a page in the background).
  heldFrames: `window.__frames = new Map();
    let next = 1;
    window.requestAnimationFrame = (callback) => { window.__frames.set(next, callback); return next++; };
    window.cancelAnimationFrame = (id) => { window.__frames.delete(id); };
    window.__runFrames = () => { const due = [...window.__frames.values()]; window.__frames.clear(); due.forEach((f) => f(0)); };`,
  // The runtime's download of an address, recording what it is asked for and
  // answering as given (true: the program took the download). The function
  // to call when a download has ended is kept in __ended, in asking order.
  downloadBridge: (answer) => `window.__asked = [];
    window.__ended = [];
    window.__tavroInternals = Object.assign({}, window.__tavroInternals, { download(address, ended) {
      window.__asked.push(address);
      window.__ended.push(ended);
      return ${JSON.stringify(answer)};
    } });`,
  // The runtime's internal command call, recording its calls.
  internals: (behaviour = "resolve") => `window.__invoked = [];
    window.__tavroInternals = { invoke(command, args) {
      window.__invoked.push({ command, args });
      if (${JSON.stringify(behaviour)} === "throw") throw new Error("bridge gone");
      if (${JSON.stringify(behaviour)} === "reject") return Promise.reject(new Error("refused"));
      return Promise.resolve(null);
    } };`,
};

// Waits until every fetch of the page has settled and the page has run what
// followed from it (one task later; not a timer, so it works under a fake clock).
function fetchesSettled(page) {
  return page.evaluate(() => Promise.allSettled(window.__fetchesDone).then(() => new Promise((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done(window.__fetchesDone.length);
    channel.port2.postMessage(0);
  })));
}

// One browser for the test file that calls it, started before its tests and
// closed after them. Gives inWindow(options, body): runs body in a new window
// and closes the window afterwards, whatever the outcome.
function useBrowser() {
  let browser;
  before(async () => { browser = await launch(); });
  after(async () => { await browser.close(); });
  return async function inWindow(options, body) {
    const window = await newWindow(browser, options);
    try {
      return await body(window);
    } finally {
      await window.context.close();
    }
  };
}

function screenshotPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

module.exports = {
  SERVICE_HOST, SERVICE_ORIGIN, LOCAL_ORIGIN, LOCAL_PAGE, PRODUCT_NAME, SRC,
  pageFile, launch, html, newWindow, useBrowser, fixtures, fetchesSettled, screenshotPath,
};
