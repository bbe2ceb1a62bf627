// Asks the program itself for downloads of addresses of every kind, as any
// script of the page could, and reports which ones the program took. The
// last one asked for is of the page's own origin, so that once it is saved
// every other would have been asked for too.
(function () {
  "use strict";

  const role = new URLSearchParams(location.search).get("role") || "dashboard";
  const internals = window.__tavroInternals;

  function ask(download, address) {
    if (typeof download !== "function") return "no bridge";
    try {
      return download(address);
    } catch (error) {
      return "threw " + String(error && error.message);
    }
  }

  function askAll() {
    const own = location.origin + "/files/asked-";
    const child = document.createElement("iframe");
    document.body.appendChild(child);
    let childInternals = null;
    try {
      childInternals = child.contentWindow.__tavroInternals;
    } catch (error) {
      // A sandboxed page cannot reach even its own child.
    }
    const download = internals && internals.download;
    const answers = {
      own: ask(download, own + "own.bin"),
      ownBlob: ask(download, URL.createObjectURL(new Blob(["A blob the page asked for\n"], { type: "text/plain" }))),
      service: ask(download, "https://tavro.test/files/asked-service.bin"),
      www: ask(download, "https://www.tavro.test/files/asked-www.bin"),
      other: ask(download, "https://other.test/files/asked-other.bin"),
      plainHttp: ask(download, "http://tavro.test/files/asked-http.bin"),
      local: ask(download, "tavro://localhost/logo.png"),
      data: ask(download, "data:text/plain,asked"),
      relative: ask(download, "/files/asked-relative.bin"),
      ownFrame: ask(childInternals && childInternals.download, own + "frame.bin"),
    };
    answers.last = ask(download, own + "last.bin");
    tavroReport({ event: "asked", role, origin: self.origin, answers });
  }

  function run() {
    try {
      askAll();
    } catch (error) {
      tavroReport({ event: "asked", role, origin: self.origin, error: String(error) });
    }
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", run);
  } else {
    run();
  }
})();
