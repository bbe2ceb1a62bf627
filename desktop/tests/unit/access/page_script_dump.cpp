// Prints the runtime's page scripts as one JSON object, for the script tests.

#include <cstdio>

#include <nlohmann/json.hpp>

#include "tavro/runtime/page_scripts.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/plugins/dialog_commands.hpp"
#include "tavro/runtime/plugins/notification.hpp"
#include "tavro/runtime/plugins/opener.hpp"

int main() {
    namespace rt = tavro::runtime;
    auto dialog = rt::dialog::init();
    rt::dialog::add_page_commands(dialog);
    const nlohmann::json scripts = {
        {"core", rt::core_page_script()},
        {"dialog", rt::dialog::page_script()},
        {"notification", rt::notification::page_script()},
        {"opener", rt::opener::page_script()},
        {"updater", rt::updater::page_script()},
        {"link_click", rt::opener::init(true).page_scripts.at(0)},
        {"alert_confirm", dialog.page_scripts.at(0)},
        {"notification_interface", rt::notification::init().page_scripts.at(0)},
    };
    std::puts(scripts.dump().c_str());
    return 0;
}
