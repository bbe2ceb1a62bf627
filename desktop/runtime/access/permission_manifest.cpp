/*
 * Builds a permission identifier by appending a command name to a prefix, with hyphens replacing
 * underscores in the name only.
 */
#include "tavro/runtime/access/permission_manifest.hpp"

#include <algorithm>

namespace tavro::runtime::access {

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    identifier.append(command);
    std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()), identifier.end(), '_', '-');
    return identifier;
}

}  // namespace tavro::runtime::access
