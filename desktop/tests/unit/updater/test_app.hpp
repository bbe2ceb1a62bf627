#pragma once

// Applications on the fake back-end for the updater's tests.

#include <expected>
#include <memory>

#include <nlohmann/json.hpp>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/context.hpp"

namespace tavro::updater_test {

// A context of package "Tavro" 0.1.1; the updater's settings when not null.
runtime::AppContext test_context(const nlohmann::json& updater_settings = nullptr);

// Builds the application, with the updater plug-in when asked.
runtime::Result<runtime::AppHandle> build_app(runtime::AppContext context, bool with_updater = true);

}  // namespace tavro::updater_test
