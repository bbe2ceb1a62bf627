// Sends what a test page saw to the test service, which keeps it for the tests.
window.tavroReport = function (fields) {
  const report = Object.assign({ href: location.href, language: navigator.language }, fields);
  return fetch("/report", {
    method: "POST",
    body: JSON.stringify(report),
    headers: { "Content-Type": "text/plain" },
    cache: "no-store",
    keepalive: true,
  }).catch(() => {});
};
