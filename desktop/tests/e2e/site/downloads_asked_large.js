// Makes a large blob and at once asks the program itself to download it, as
// a page that builds an export in script might. The engine takes a while to
// take in a blob this large, so the program's download can come before it.
(function () {
  "use strict";

  const size = Number(new URLSearchParams(location.search).get("size"));
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) bytes[i] = (i / 4096) % 251;
  const address = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  tavroReport({ event: "asked", size, answer: window.__tavroInternals.download(address) });
})();
