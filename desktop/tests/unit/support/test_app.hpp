/*
 * Provides an application context with an asset store that holds nothing, and a build_app that
 * turns a builder into an AppHandle on the fake back-end. build_app throws on a failed build, so a
 * test gets either a usable handle or an exception that fails it.
 */
#pragma once

// A small application context and application for tests against the fake back-end.

#include <memory>
#include <utility>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/context.hpp"
#include "tavro/runtime/fake/fake.hpp"

namespace tavro::testing {

// Carries no data; the asset ops below ignore the pointer they are given.
struct EmptyStore {};

inline const runtime::AssetOps& empty_store_ops() {
    // A function-local static, built once on first call and then returned by reference to every
    // caller.
    static const runtime::AssetOps ops{
        .prepare = [](const void*, runtime::App&) {},
        .lookup = [](const void*, std::string_view) -> std::optional<std::vector<std::uint8_t>> {
            return std::nullopt;
        },
        .iterate =
            [](const void*) { return std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>{}; },
        .page_hashes = [](const void*, std::string_view) { return std::vector<runtime::HashSource>{}; },
    };
    return ops;
}

inline runtime::AppContext test_context() {
    runtime::AppContext context{
        .config = {},
        .package =
            {.name = "Tavro", .version = {0, 1, 1, {}, {}}, .authors = "Tavro", .description = "", .package_name = ""},
        .icon_bytes = std::nullopt,
        .default_window_icon = std::nullopt,
        .access_control = {},
        .assets = runtime::Assets::boxed(EmptyStore{}, empty_store_ops()),
        .global_page_scripts = std::nullopt,
    };
    // Set after the aggregate initialisation, since the config is value-initialised there.
    context.config.app_identifier = "com.tavro.test";
    return context;
}

// An application built from the given builder on the fake back-end.
inline runtime::AppHandle build_app(runtime::Builder builder, runtime::AppContext context = test_context()) {
    auto state = std::move(builder).build(std::move(context));
    // Turns a build error into an exception carrying the error's debug text.
    if (!state) throw std::runtime_error(state.error().debug());
    return runtime::AppHandle(std::move(*state));
}

}  // namespace tavro::testing
