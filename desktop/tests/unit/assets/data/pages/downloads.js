(function () {
  "use strict";
  // Literal placeholder text in a comment stays only when it is not exact: @TAVRO_SERVICE_HOST
  window.__tavroDownload = { product: "@TAVRO_PRODUCT_NAME@", escapes: "\\ \" ? ??= ??/" };
})();
