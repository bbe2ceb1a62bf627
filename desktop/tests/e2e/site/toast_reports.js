// Reports each toast of the program's download feedback as the user sees it,
// read back right after the program's call, through the page's report
// function.
window.tavroReportToasts = function (report) {
  "use strict";
  var feedback = window.__tavroDownload;
  ["start", "done", "fail"].forEach(function (kind) {
    var original = feedback && feedback[kind];
    if (typeof original !== "function") return;
    feedback[kind] = function (name, path) {
      original.apply(this, arguments);
      var box = document.querySelector("[role=status]");
      var parts = box ? box.children : [];
      var button = box ? box.querySelector("button") : null;
      report({
        event: "toast",
        kind: kind,
        name: name,
        path: path,
        text: parts.length > 1 ? parts[1].textContent : null,
        tooltip: parts.length > 1 ? parts[1].title : null,
        button: button ? button.textContent : null,
        dot: parts.length > 0 ? parts[0].style.background : null,
        pulsing: parts.length > 0 && parts[0].getAnimations().length > 0,
      });
    };
  });
  return typeof feedback;
};
