// Prints the runtime's page scripts as one JSON object, for the script tests:
// the global page scripts as an application with the four plug-ins has them,
// and the plug-ins' own page scripts.

#include <cstdio>

#include <nlohmann/json.hpp>

#include "support/test_app.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/page_scripts.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/plugins/notification.hpp"
#include "tavro/runtime/plugins/opener.hpp"
#include "tavro/runtime/updater/updater.hpp"

namespace rt = tavro::runtime;

namespace {

rt::AppHandle app_with_four_plugins() {
    rt::Builder builder(rt::fake::make_backend());
    builder.plugin(rt::opener::init(true)).plugin(rt::dialog::init()).plugin(rt::notification::init());
    builder.plugin(rt::updater::PluginBuilder().build());
    auto context = tavro::testing::test_context();
    context.global_page_scripts = rt::global_page_scripts();
    return tavro::testing::build_app(std::move(builder), std::move(context));
}

}  // namespace

int main() {
    const auto app = app_with_four_plugins();
    nlohmann::json scripts = {
        {"link_click", rt::opener::init(true).page_scripts.at(0)},
        {"alert_confirm", rt::dialog::init().page_scripts.at(0)},
        {"notification_interface", rt::notification::init().page_scripts.at(0)},
    };
    // The core script, then the members in the order of the plug-ins' names.
    const char* global[] = {"core", "dialog", "notification", "opener", "updater"};
    const auto& built = *app.context().global_page_scripts;
    if (built.size() != std::size(global)) return 1;
    for (std::size_t i = 0; i < built.size(); ++i) scripts[global[i]] = built[i];
    std::puts(scripts.dump().c_str());
    return 0;
}
