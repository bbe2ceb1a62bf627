#pragma once

// The name that the web view proposes for a download: the engine's own
// suggestion, and where it has none, or one without an extension, that name
// with the extension that the system's MIME data gives the response's media
// type, so that a saved document opens with its program.

#include <optional>
#include <string>
#include <string_view>

namespace tavro::runtime::gtk {

// The name proposed where the engine suggests none.
inline constexpr char unnamed_download[] = "download";

// The extension, without its dot, of the first simple glob ("*.pdf") of the
// highest weight that a shared-mime-info globs2 text gives the media type.
std::optional<std::string> extension_in_globs(std::string_view globs2, std::string_view mime_type);

// The same from the system's MIME data: the globs2 file of the user's data
// folder, then of each system data folder; the first that gives the media
// type (or the type it is an alias of) an extension decides.
std::optional<std::string> extension_for_mime_type(std::string_view mime_type);

// The engine's suggestion (empty when it has none) completed as above.
std::string proposed_download_name(std::string_view suggested, std::string_view mime_type);

}  // namespace tavro::runtime::gtk
