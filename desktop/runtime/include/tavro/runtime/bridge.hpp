#pragma once

// The page bridge: page commands from the web view's frames to the plug-ins.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tavro/runtime/async.hpp"

namespace tavro::runtime {

struct AppState;

// One command as the back-end received it from a frame.
struct CommandCall {
    std::string name;
    nlohmann::json args;  // an object
    bool local = false;   // the calling document is a page of the local scheme
    std::string url;      // the calling document's origin as an address; empty when opaque
    std::string window_label;
    std::string webview_label;
};

struct CommandReply {
    bool ok = false;
    nlohmann::json value;  // the result, or the error text
};

// Admits the call by the access-control tables and runs its handler.
async_runtime::Task<CommandReply> dispatch_command(std::shared_ptr<AppState> app, CommandCall call);

}  // namespace tavro::runtime
