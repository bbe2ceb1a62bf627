#pragma once

#include "tavro/asset_store.hpp"
#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/context.hpp"

namespace tavro {

// Builds the application context from the build's settings and the embedded
// files, with the default window icon of the platform; a start-up error when
// a result taken as certain fails.
runtime::Result<runtime::AppContext> build_app_context(AssetStore assets, const runtime::Backend& platform);

// The body of the start-up thread.
runtime::Result<runtime::AppContext> context_thread_body(AssetStore assets, const runtime::Backend& platform);

}  // namespace tavro
