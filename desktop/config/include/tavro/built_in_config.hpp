#pragma once

#include "tavro/runtime/context.hpp"

namespace tavro {

// The built-in configuration record, from the build's settings.
runtime::BuiltInConfig built_in_config();

// The package information; a start-up error when the version does not parse.
runtime::Result<runtime::PackageMeta> package_meta();

// The update address: the service's update manifest.
std::string update_endpoint();

}  // namespace tavro
