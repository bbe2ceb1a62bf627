// Documents that a business page makes with the real client-side libraries
// and opens as they do: jsPDF's preview opens the blob it made, pdfmake opens
// an empty window first and points it at the blob once the document is made.
// The page reports each toast, each window it opened and whether that window
// was closed afterwards, and where its actions lie.
(function () {
  "use strict";

  var seq = 0;
  function report(fields) {
    seq += 1;
    return tavroReport(Object.assign({ seq: seq }, fields));
  }

  tavroReportToasts(report);

  // Watches the windows the page opens, as the libraries get them.
  var pageOpen = window.open;
  window.open = function () {
    var opened = pageOpen.apply(this, arguments);
    var action = current;
    report({ event: "opened", action: action, result: opened === null ? "null" : typeof opened });
    if (opened) {
      var checks = 0;
      var timer = setInterval(function () {
        checks += 1;
        if (opened.closed || checks === 100) {
          clearInterval(timer);
          report({ event: "closed", action: action, closed: opened.closed });
        }
      }, 100);
    }
    return opened;
  };

  var current = null;
  function on(id, action) {
    document.getElementById(id).addEventListener("click", function () {
      current = id;
      try {
        action();
      } catch (error) {
        report({ event: "error", action: id, message: String(error && error.message) });
      }
    });
  }

  function invoice() {
    return {
      content: [
        { text: "Invoice 2026-0042", style: "header" },
        { table: { body: [["Item", "Amount"], ["Consulting", "1.200,00 EUR"], ["Travel", "310,50 EUR"]] } },
      ],
      styles: { header: { fontSize: 18, bold: true } },
    };
  }

  function ready() {
    on("jspdf", function () {
      var doc = new window.jspdf.jsPDF();
      doc.text("Receipt preview 2026-0042", 10, 10);
      window.open(doc.output("bloburl"));
    });
    on("pdfmake", function () {
      window.pdfMake.createPdf(invoice()).open().catch(function (error) {
        report({ event: "error", action: "pdfmake", message: String(error && error.message) });
      });
    });
    on("elsewhere", function () {
      var opened = window.open("", "_blank");
      opened.location.href = "https://other.test/elsewhere?from=empty-window";
    });
    on("own", function () {
      var opened = window.open("", "_blank");
      setTimeout(function () { opened.location = "/files/statement.csv"; }, 50);
    });
    on("data", function () {
      var opened = window.open("", "_blank");
      opened.location.href = "data:text/plain,not%20for%20the%20window";
    });

    var at = {};
    ["jspdf", "pdfmake", "elsewhere", "own", "data"].forEach(function (id) {
      var r = document.getElementById(id).getBoundingClientRect();
      at[id] = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    });
    report({ event: "load", page: "downloads_documents", at: at, scale: window.devicePixelRatio,
             libraries: typeof window.jspdf + " " + typeof window.pdfMake });
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", ready);
  } else {
    ready();
  }
})();
