#pragma once

// The two page scripts that the main window runs in every page, rendered with
// the build's settings (generated). The same bytes as the asset store's
// "/offline.js" and "/downloads.js", CRLF line ends included.

#include <string_view>

namespace tavro {

extern const std::string_view offline_page_script;
extern const std::string_view download_page_script;

}  // namespace tavro
