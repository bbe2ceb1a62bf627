// The downloads test page: reports every toast the program's download
// feedback shows, every click that reaches the page's own listeners, and
// where its actions lie so that the test can click them on the screen.
(function () {
  "use strict";

  var BLOB_TEXT = "Blob made by the page: Grüße, çay, 日本\n".repeat(200);
  var BLOB_PAIR = ["The first of two blobs\n".repeat(300), "The second of two blobs\n".repeat(400)];
  var seq = 0;

  function report(fields) {
    seq += 1;
    return tavroReport(Object.assign({ seq: seq }, fields));
  }

  // The session the download requests must carry, as a signed-in page's would.
  document.cookie = "session=downloads-test; Secure; SameSite=Lax; path=/";

  var feedback = tavroReportToasts(report);

  function rect(element) {
    var r = element.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  }

  function ready() {
    var blob = document.getElementById("blob");
    blob.href = URL.createObjectURL(new Blob([BLOB_TEXT], { type: "text/plain" }));

    ["same", "blob"].forEach(function (id) {
      document.getElementById(id).addEventListener("click", function () {
        report({ event: "page-click", id: id });
      });
    });
    document.getElementById("open").addEventListener("click", function () {
      var result = window.open("/files/opened.csv", "_blank");
      report({ event: "opened", result: result === null ? "null" : typeof result });
    });
    // One address per click, relative the first time and absolute the next.
    var pairs = 0;
    document.getElementById("pair").addEventListener("click", function () {
      pairs += 1;
      window.open(pairs % 2 ? "/files/pair.bin" : location.origin + "/files/pair.bin");
    });
    document.getElementById("burst").addEventListener("click", function () {
      window.open("/files/opened.csv");
      window.open("/files/report.pdf");
    });
    document.getElementById("broken").addEventListener("click", function () {
      window.open("/files/broken.zip");
    });
    document.getElementById("long").addEventListener("click", function () {
      window.open("/files/long");
    });
    document.getElementById("many").addEventListener("click", function () {
      for (var i = 1; i <= 20; i += 1) window.open("/files/many-" + i + ".bin");
    });
    document.getElementById("blobs").addEventListener("click", function () {
      BLOB_PAIR.forEach(function (text) {
        window.open(URL.createObjectURL(new Blob([text], { type: "text/plain" })));
      });
    });

    // As many pages do: the address is let go as soon as it has been opened.
    document.getElementById("revoked").addEventListener("click", function () {
      BLOB_PAIR.forEach(function (text) {
        var address = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
        window.open(address);
        URL.revokeObjectURL(address);
      });
    });

    var at = {};
    ["same", "blob", "open", "pair", "broken", "burst", "long", "many", "blobs", "revoked"].forEach(function (id) {
      at[id] = rect(document.getElementById(id));
    });
    report({
      event: "load",
      page: "downloads_flow",
      at: at,
      scale: window.devicePixelRatio,
      blobText: BLOB_TEXT,
      blobPair: BLOB_PAIR,
      feedback: feedback,
    });
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", ready);
  } else {
    ready();
  }
})();
