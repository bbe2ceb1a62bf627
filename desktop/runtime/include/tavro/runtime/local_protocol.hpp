#pragma once

// The runtime's custom scheme for local pages: from a requested path to a file
// of the asset store. The store is a table, not a file system: a path only
// ever names a key, and every path that names no stored file is answered with
// the start page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/context.hpp"

namespace tavro::runtime {

struct LocalFile {
    std::string key;  // the key that was found
    std::vector<std::uint8_t> bytes;
    std::string mime_type;
};

// The key of a requested (still percent-encoded) path: one trailing "/"
// dropped, escapes decoded, "index.html" for an empty path, a leading "/".
[[nodiscard]] std::string local_key(std::string_view path);

// The keys tried for a path, in order: its key, then with ".html", then with
// "/index.html", then the start page.
[[nodiscard]] std::vector<std::string> local_key_candidates(std::string_view path);

// The content type of a key, by its extension.
[[nodiscard]] std::string_view mime_type_of(std::string_view key);

// The file served for a requested path, or nothing when no candidate is stored.
[[nodiscard]] std::optional<LocalFile> resolve_local_file(const Assets& assets, std::string_view path);

}  // namespace tavro::runtime
