// The runtime's page scripts in a stand-in page: the page-bridge object and
// its members, the opener's link handling, alert and confirm, and the web
// notification interface.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const vm = require("node:vm");

const SCRIPTS = JSON.parse(execFileSync(process.env.TAVRO_PAGE_SCRIPT_DUMP, { encoding: "utf8" }));

class HTMLAnchorElement {
  constructor(href, target = "") {
    this.href = href;
    this.target = target;
  }
}
class HTMLSpanElement {}

// A page whose command-call function records every call and answers with
// `answer(command, args)` (a value, or a thrown error for a refusal).
function page({ internals = true, answer = () => null } = {}) {
  const calls = [];
  const listeners = [];
  const sandbox = {
    EventTarget, Event, URL, TypeError, HTMLAnchorElement,
    addEventListener: (type, listener, options) => listeners.push({ type, listener, options }),
  };
  sandbox.window = sandbox;
  if (internals) {
    sandbox.__tavroInternals = {
      invoke: (command, args) => {
        calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
        try {
          return Promise.resolve(answer(command, args));
        } catch (error) {
          return Promise.reject(error);
        }
      },
    };
  }
  const context = vm.createContext(sandbox);
  return {
    calls, listeners, context,
    run: (...names) => names.forEach((name) => vm.runInContext(SCRIPTS[name], context)),
    eval: (code) => vm.runInContext(code, context),
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

describe("the page-bridge object", () => {
  it("offers the core modules over the command-call function", async () => {
    const p = page();
    p.run("core");
    await p.eval("__tavroBridge.window.setBadgeCount({ count: 3 })");
    await p.eval("__tavroBridge.app.getVersion()");
    assert.deepEqual(p.calls, [
      { command: "window.set_badge_count", args: { count: 3 } },
      { command: "app.get_version", args: {} },
    ]);
    assert.equal(p.eval("Object.keys(__tavroBridge).sort().join()"),
      "app,event,image,invoke,menu,path,resources,tray,webview,window");
  });

  it("cannot be replaced by the page, and a second run changes nothing", () => {
    const p = page();
    p.run("core", "core");
    const before = p.eval("__tavroBridge");
    p.eval("window.__tavroBridge = null");
    assert.equal(p.eval("__tavroBridge"), before);
  });

  it("is not defined where the command-call function is missing, and the members do nothing", () => {
    const p = page({ internals: false });
    p.run("core", "dialog", "notification", "opener", "updater");
    assert.equal(p.eval("typeof __tavroBridge"), "undefined");
  });

  it("gets the four plug-in members", async () => {
    const p = page();
    p.run("core", "dialog", "notification", "opener", "updater");
    await p.eval("__tavroBridge.dialog.ask('Go on?', 'Invoices')");
    await p.eval("__tavroBridge.dialog.confirm('Delete?', { kind: 'warning' })");
    await p.eval("__tavroBridge.dialog.message('Saved')");
    await p.eval("__tavroBridge.notification.notify('Paid')");
    await p.eval("__tavroBridge.notification.isPermissionGranted()");
    await p.eval("__tavroBridge.opener.openUrl('https://example.com/')");
    await p.eval("__tavroBridge.opener.showItemInFolder('/home/u/Downloads/a.pdf')");
    await p.eval("__tavroBridge.updater.check()");
    assert.deepEqual(p.calls, [
      { command: "dialog.message", args: { message: "Go on?", title: "Invoices", buttons: "yes_no" } },
      { command: "dialog.message", args: { message: "Delete?", kind: "warning", buttons: "ok_cancel" } },
      { command: "dialog.message", args: { message: "Saved", buttons: "ok" } },
      { command: "notification.notify", args: { title: "Paid" } },
      { command: "notification.is_permission_granted", args: {} },
      { command: "opener.open_url", args: { url: "https://example.com/" } },
      { command: "opener.show_item_in_folder", args: { paths: ["/home/u/Downloads/a.pdf"] } },
      { command: "updater.check", args: {} },
    ]);
  });
});

describe("the opener's link handling", () => {
  // Dispatches a click on the first element of `path`; returns whether it was cancelled.
  function click(p, path, keys = {}) {
    let prevented = false;
    const event = {
      button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false, defaultPrevented: false,
      ...keys,
      composedPath: () => path,
      preventDefault: () => { prevented = true; },
    };
    for (const { type, listener } of p.listeners) if (type === "click") assert.equal(listener(event), undefined);
    return prevented;
  }

  function linkPage() {
    const p = page({ answer: () => { throw new Error("command opener.open_url is not allowed"); } });
    p.run("link_click");
    return p;
  }

  it("listens on the window in the bubble phase", () => {
    const p = linkPage();
    assert.equal(p.listeners.length, 1);
    assert.equal(p.listeners[0].type, "click");
    assert.notEqual(p.listeners[0].options, true);
  });

  for (const [what, href, target, keys, handled] of [
    ["a new-tab web link", "https://example.com/a", "_blank", {}, true],
    ["a new-tab plain web link", "http://example.com/", "_blank", {}, true],
    ["a mail link with Ctrl", "mailto:a@example.com", "", { ctrlKey: true }, true],
    ["a telephone link with Shift", "tel:+491234", "", { shiftKey: true }, true],
    ["a link in the same tab", "https://example.com/a", "", {}, false],
    ["a link in a named frame", "https://example.com/a", "other", {}, false],
    ["a click with Meta", "https://example.com/a", "_blank", { metaKey: true }, false],
    ["a click with Alt", "https://example.com/a", "_blank", { altKey: true }, false],
    ["the middle button", "https://example.com/a", "_blank", { button: 1 }, false],
    ["a click cancelled before", "https://example.com/a", "_blank", { defaultPrevented: true }, false],
    ["a link without address", "", "_blank", {}, false],
    ["a file link", "file:///etc/passwd", "_blank", {}, false],
    ["a script link", "javascript:alert(1)", "_blank", {}, false],
    ["a blob link", "blob:https://example.com/1", "_blank", {}, false],
  ]) {
    it(`${handled ? "hands on" : "leaves alone"} ${what}`, async () => {
      const p = linkPage();
      const prevented = click(p, [new HTMLSpanElement(), new HTMLAnchorElement(href, target), {}], keys);
      assert.equal(prevented, handled);
      assert.deepEqual(p.calls, handled ? [{ command: "opener.open_url", args: { url: href } }] : []);
      await settle();  // a refused call stays quiet
    });
  }

  it("takes the first anchor on the path", () => {
    const p = linkPage();
    click(p, [new HTMLAnchorElement("https://inner.example/", "_blank"), new HTMLAnchorElement("https://outer.example/", "_blank")]);
    assert.deepEqual(p.calls.map((c) => c.args.url), ["https://inner.example/"]);
  });

  it("ignores clicks outside links", () => {
    const p = linkPage();
    assert.equal(click(p, [new HTMLSpanElement()], { ctrlKey: true }), false);
    assert.deepEqual(p.calls, []);
  });
});

describe("alert and confirm", () => {
  it("alert shows its text in a native dialog and returns at once", async () => {
    let answered = false;
    const p = page({ answer: () => new Promise((resolve) => setTimeout(() => { answered = true; resolve(true); }, 50)) });
    p.run("alert_confirm");
    assert.equal(p.eval("alert('Saved')"), undefined);
    assert.equal(answered, false);
    p.eval("alert()");
    p.eval("alert(undefined)");
    assert.deepEqual(p.calls.map((c) => c.args), [
      { message: "Saved", kind: "info", buttons: "ok" },
      { message: "", kind: "info", buttons: "ok" },
      { message: "undefined", kind: "info", buttons: "ok" },
    ]);
    assert.ok(p.calls.every((c) => c.command === "dialog.message"));
  });

  it("confirm returns a promise of the answer", async () => {
    for (const [answer, expected] of [[() => true, true], [() => false, false], [() => { throw new Error("no"); }, false]]) {
      const p = page({ answer });
      p.run("alert_confirm");
      const result = p.eval("confirm('Delete?')");
      assert.equal(typeof result.then, "function");
      assert.equal(await result, expected);
      assert.deepEqual(p.calls, [{ command: "dialog.message", args: { message: "Delete?", kind: "info", buttons: "ok_cancel" } }]);
    }
  });
});

describe("the web notification interface", () => {
  it("shows a native notification for each one made", async () => {
    const p = page();
    p.run("notification_interface");
    p.eval("globalThis.shown = 0; const n = new Notification('Paid', { body: 'Invoice 7', icon: 'mail', tag: 't' }); n.onshow = () => { shown += 1; }; globalThis.n = n;");
    await settle();
    assert.deepEqual(p.calls, [{ command: "notification.notify", args: { title: "Paid", body: "Invoice 7", icon: "mail" } }]);
    assert.equal(p.eval("shown"), 1);
    assert.equal(p.eval("n.title + '|' + n.body + '|' + n.tag"), "Paid|Invoice 7|t");
  });

  it("has a read-only permission that is granted", () => {
    const p = page();
    p.run("notification_interface");
    assert.equal(p.eval("Notification.permission"), "granted");
    p.eval("try { Notification.permission = 'denied'; } catch (e) {}");
    assert.equal(p.eval("Notification.permission"), "granted");
  });

  it("asks for permission through the plug-in", async () => {
    for (const [answer, expected] of [[() => "granted", "granted"], [() => { throw new Error("refused"); }, "denied"]]) {
      const p = page({ answer });
      p.run("notification_interface");
      p.eval("globalThis.told = []");
      assert.equal(await p.eval("Notification.requestPermission((state) => told.push(state))"), expected);
      await settle();
      assert.equal(p.eval("told.join()"), expected);
      assert.deepEqual(p.calls, [{ command: "notification.request_permission", args: {} }]);
    }
  });

  it("needs a title, and reports a refused notification as an error event", async () => {
    const p = page({ answer: () => { throw new Error("not allowed"); } });
    p.run("notification_interface");
    assert.throws(() => p.eval("new Notification()"), (e) => e.name === "TypeError");
    p.eval("globalThis.errors = 0; new Notification('x').addEventListener('error', () => { errors += 1; });");
    await settle();
    assert.equal(p.eval("errors"), 1);
  });
});
