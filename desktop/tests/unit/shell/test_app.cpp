/*
 * Builds small applications on the fake back-end for the shell's tests, with fixed configuration
 * and an asset store that holds no files. make_app adds the given plug-ins to a builder before
 * building, and it throws with the error's debug text when the build fails. note and events_with
 * hold the fake's lock while they touch its event record.
 */
#include "test_app.hpp"

#include <algorithm>
#include <stdexcept>

#include "tavro/runtime/context.hpp"
#include "tavro/runtime/fake/fake.hpp"

namespace tavro::test {
namespace {

// An empty payload for the boxed assets; the operations below ignore it.
struct NoFiles {};

// The asset operations set up nothing, find no file, list nothing and give no hashes for any name.
const runtime::AssetOps no_file_ops = {
    [](const void*, runtime::App&) {},
    [](const void*, std::string_view) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; },
    [](const void*) { return std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>{}; },
    [](const void*, std::string_view) { return std::vector<runtime::HashSource>{}; },
};

runtime::AppContext test_context() {
    runtime::BuiltInConfig config;
    config.product_name = "Tavro";
    config.version = "0.1.1";
    config.app_identifier = "com.tavro.test";
    runtime::PackageMeta package;
    package.name = "Tavro";
    package.version = *runtime::semver::Version::parse("0.1.1");
    return runtime::AppContext{
        .config = std::move(config),
        .package = std::move(package),
        .icon_bytes = std::nullopt,
        .default_window_icon = std::nullopt,
        .access_control = {},
        .assets = runtime::Assets::boxed(NoFiles{}, no_file_ops),
        .global_page_scripts = std::nullopt,
    };
}

}  // namespace

runtime::AppHandle make_app(std::vector<runtime::Plugin> plugins) {
    runtime::Builder builder(runtime::fake::make_backend());
    for (auto& plugin : plugins) builder.plugin(std::move(plugin));
    // build consumes the builder, so the builder is moved from.
    auto state = std::move(builder).build(test_context());
    if (!state) throw std::runtime_error("test application not built: " + state.error().debug());
    return runtime::AppHandle(std::move(*state));
}

// "main" is the label the fake records beside each script this web view evaluates.
runtime::Webview main_webview(const runtime::AppHandle& app) { return runtime::Webview(app.state(), "main"); }

void note(std::string event) {
    auto lock = runtime::fake::lock();
    runtime::fake::record().events.push_back(std::move(event));
}

std::vector<std::string> events_with(std::vector<std::string_view> prefixes) {
    auto lock = runtime::fake::lock();
    std::vector<std::string> matching;
    for (const auto& event : runtime::fake::record().events) {
        // An event is kept when it starts with any of the prefixes, and the record's order is
        // kept.
        if (std::ranges::any_of(prefixes, [&](std::string_view prefix) { return event.starts_with(prefix); })) {
            matching.push_back(event);
        }
    }
    return matching;
}

}  // namespace tavro::test
