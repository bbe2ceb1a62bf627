# Build-time settings of the program. They are written into the program and
# into the page files when these are built; nothing reads them at run time.
set(TAVRO_PRODUCT_NAME "Tavro" CACHE STRING "The product's display name")
set(TAVRO_SERVICE_HOST "tavro.example" CACHE STRING "Host name of the Tavro web service")
set(TAVRO_APP_IDENTIFIER "com.tavro.desktop" CACHE STRING "Application identifier, reverse-domain form")
# The public half of the update signing key: base64 of a two-line minisign
# public-key file. The secret half is never in this repository, so the default
# verifies nothing anyone can sign: release builds pass the key their
# installers are signed with, and the tests pass keys they make themselves.
set(TAVRO_UPDATE_PUBLIC_KEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0MwOTNFODhCQUE3M0E3MwpSV1J6T3FlNmlENEpQUGI5UEJQQmlXNTNOMk84K3FUamdXTTl1OVBUS3Jmd1hTdUhueHdrdFRLZQo="
  CACHE STRING "Update verification key (base64 of a minisign public-key file)")
