(function () {
  "use strict";
  const HOSTS = ["@TAVRO_SERVICE_HOST@", "www.@TAVRO_SERVICE_HOST@"];
  const TEXT = { en: "@TAVRO_PRODUCT_NAME@ is offline", de: "@TAVRO_PRODUCT_NAME@ ist offline – Verbindung prüfen" };
  window.__tavroOffline = { hosts: HOSTS, text: TEXT };
})();
