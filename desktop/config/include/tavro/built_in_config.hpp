#pragma once

#include "tavro/runtime/context.hpp"

namespace tavro {

// The built-in configuration record, from the build's settings.
runtime::BuiltInConfig built_in_config();

// The package information; throws StartupError when the version does not parse.
runtime::PackageMeta package_meta();

// The update address: the service's update manifest.
std::string update_endpoint();

}  // namespace tavro
