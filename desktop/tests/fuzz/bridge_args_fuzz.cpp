// Page commands as the page bridge receives them: a JSON payload with the
// command's name and arguments, from a local page, the service's dashboard
// or another site (the input's first byte), admitted and run against the
// recording fake back-end with the program's grants and plug-ins.

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "support/test_app.hpp"
#include "tavro/build_settings.hpp"
#include "tavro/command_grants.hpp"
#include "tavro/permission_manifests.hpp"
#include "tavro/runtime/app.hpp"
#include "tavro/runtime/bridge.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/page_scripts.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/plugins/dialog_commands.hpp"
#include "tavro/runtime/plugins/notification.hpp"
#include "tavro/runtime/plugins/opener.hpp"
#include "tavro/runtime/state.hpp"

namespace rt = tavro::runtime;

namespace {

// A context with the real built-in grants and permission manifests but a fixed test identity and
// an empty asset store, so admission follows the program's own tables.
rt::AppContext fuzz_context() {
    rt::BuiltInConfig config;
    config.product_name = "Tavro";
    config.version = "0.1.1";
    config.app_identifier = "com.tavro.fuzz";
    return rt::AppContext{
        .config = std::move(config),
        .package = rt::PackageMeta{"Tavro", *rt::semver::Version::parse("0.1.1"), "Tavro", "fuzz", "tavro-fuzz"},
        .icon_bytes = std::nullopt,
        .default_window_icon = std::nullopt,
        .access_control = rt::access::Authority(rt::access::AccessControlTables::join(
            tavro::build_permission_manifests(), tavro::build_command_grants().value())),
        .assets = rt::Assets::boxed(tavro::testing::EmptyStore{}, tavro::testing::empty_store_ops()),
        .global_page_scripts = rt::global_page_scripts(),
    };
}

// Dialog page commands are added before the plug-in moves into the builder; a build failure aborts
// as a finding, since no input could be tried without the app.
std::shared_ptr<rt::AppState> fuzz_app() {
    auto dialog = rt::dialog::init();
    rt::dialog::add_page_commands(dialog);
    rt::Builder builder(rt::fake::make_backend());
    builder.plugin(rt::opener::init(true)).plugin(std::move(dialog)).plugin(rt::notification::init());
    auto built = std::move(builder).build(fuzz_context());
    if (!built) tavro::fuzz::fail("the application could not be built");
    return *built;
}

const std::string dashboard = std::string("https://") + tavro::settings::service_host + "/dashboard";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and shared by every input; fake::reset below clears what the fake back-end
    // recorded for the previous input.
    static const auto app = fuzz_app();
    if (size < 1) return 0;
    // Byte 0 chooses the page and window; the rest is parsed without exceptions, and a discarded
    // parse fails is_object, so anything that is not an object with a string command is skipped.
    const auto body = nlohmann::json::parse(data + 1, data + size, nullptr, false);
    if (!body.is_object() || !body.contains("command") || !body["command"].is_string()) return 0;
    rt::fake::reset();
    rt::CommandCall call;
    call.name = body["command"].get<std::string>();
    call.args = body.contains("args") ? body["args"] : nlohmann::json::object();
    // For example, byte 0x81 is 129, and 129 % 3 is 0, so the call comes from the local start
    // page, and its high bit puts it in window other.
    switch (data[0] % 3) {
        case 0:
            call.local = true;
            call.url = "tavro://localhost/index.html";
            break;
        case 1:
            call.url = dashboard;
            break;
        default:
            call.url = "https://elsewhere.example/";
            break;
    }
    // Window and webview always carry the same label; the high bit moves the call out of main.
    call.window_label = data[0] & 0x80 ? "other" : "main";
    call.webview_label = call.window_label;
    // The result is ignored: admitted or refused, only a crash or abort counts.
    static_cast<void>(rt::dispatch_command(app, call));
    return 0;
}
