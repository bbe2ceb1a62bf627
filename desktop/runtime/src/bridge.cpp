/*
 * Checks and runs a command sent from a page. dispatch_command refuses, in this order, a missing
 * app, a malformed name, non-object arguments, arguments over the size or nesting limits, a call
 * that access control does not admit for its call site, and a name with no usable handler. Only
 * then does it await run. run builds the CommandContext from the admission's allow and deny values
 * and turns every outcome, thrown exceptions included, into a CommandReply.
 */
#include "tavro/runtime/bridge.hpp"

#include <cstddef>
#include <exception>
#include <string_view>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime {
namespace {

// Longest command name taken; real ones are far shorter.
constexpr std::size_t max_name_length = 128;
// Arguments beyond these are refused before any handler sees them.
constexpr std::size_t max_argument_bytes = 4 * 1024 * 1024;
constexpr std::size_t max_argument_depth = 32;

// Every refusal is a reply whose first field is false, with the message as its text.
CommandReply refuse(std::string message) { return CommandReply{false, std::move(message)}; }

bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// "<module>.<command>": two lower-case words, each starting with a letter.
bool valid_name(std::string_view name) {
    if (name.empty() || name.size() > max_name_length) return false;
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    // Both halves around the first dot are checked, and a second dot falls in the command half and
    // fails is_word_char. So "app.get_version" passes while "app.get.version", "App.x" and
    // "app.1x" are refused.
    for (const auto word : {name.substr(0, dot), name.substr(dot + 1)}) {
        if (word.empty() || word[0] < 'a' || word[0] > 'z') return false;
        for (const char c : word) {
            if (!is_word_char(c)) return false;
        }
    }
    return true;
}

// Spends the budget on the value's texts and members; false once it runs out
// or the value nests too deep.
bool within_budget(const nlohmann::json& value, std::size_t& budget, std::size_t depth) {
    if (depth > max_argument_depth) return false;
    // Every value costs 8 bytes on top of a string's length. An array of 600,000 nulls therefore
    // costs 4,800,000 and is refused against the 4,194,304 budget, though it holds no text; the
    // argument object itself is depth 0, so values may sit up to 32 levels below it.
    std::size_t cost = 8;
    if (value.is_string()) cost += value.get_ref<const std::string&>().size();
    if (cost > budget) return false;
    budget -= cost;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key.size() > budget) return false;
            budget -= key.size();
            if (!within_budget(member, budget, depth + 1)) return false;
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (!within_budget(element, budget, depth + 1)) return false;
        }
    }
    return true;
}

struct Handler {
    const CommandHandler* run = nullptr;
    std::string_view plugin;  // empty for the runtime's own commands
};

// An unknown name yields a Handler with a null run; a known entry gives a pointer to its stored
// handler and the owning plug-in's name, which is empty for core commands.
Handler find_handler(const AppState& app, std::string_view name) {
    const auto found = app.commands.find(name);
    if (found == app.commands.end()) return Handler{};
    return Handler{&found->second.second, found->second.first};
}

async_runtime::Task<CommandReply> run(const std::shared_ptr<AppState>& app, const CommandCall& call,
                                      const Handler& handler, access::Admission admission) {
    const AppHandle handle(app);
    CommandContext ctx{handle, call, std::move(admission.command_allow), std::move(admission.command_deny), {}, {}};
    // Only plug-in commands get the global scope's allow and deny values; for the runtime's own
    // commands both stay empty.
    const auto* global = handler.plugin.empty() ? nullptr : app->context.access_control.global_scope(handler.plugin);
    if (global) {
        ctx.global_allow = global->allow_values;
        ctx.global_deny = global->deny_values;
    }
    std::string failure;
    try {
        auto result = co_await (*handler.run)(ctx, call.args);
        // What the runtime could not carry out at all is framed as what a
        // library's exception is: the command failed.
        if (!result && result.error().code == ErrorCode::internal) {
            co_return refuse("command " + call.name + " failed: " + result.error().message);
        }
        // Any other error reaches the page with its message unchanged, without the command-name
        // prefix.
        if (!result) co_return refuse(std::move(result.error().message));
        co_return CommandReply{true, std::move(*result)};
    } catch (const std::exception& e) {
        failure = "command " + call.name + " failed: " + e.what();
    } catch (...) {
        failure = "command " + call.name + " failed";
    }
    co_return refuse(std::move(failure));
}

}  // namespace

async_runtime::Task<CommandReply> dispatch_command(std::shared_ptr<AppState> app, CommandCall call) {
    if (!app) co_return refuse("the application is not running");
    if (!valid_name(call.name)) co_return refuse("malformed page command");
    if (!call.args.is_object()) co_return refuse("the arguments of command " + call.name + " must be an object");
    std::size_t budget = max_argument_bytes;
    if (!within_budget(call.args, budget, 0)) {
        co_return refuse("the arguments of command " + call.name + " are too large");
    }

    const access::CallSite site{call.local, call.url, call.window_label, call.webview_label};
    // Admission comes before the handler lookup, so a name that access control refuses is reported
    // as not allowed even when nothing is registered under it.
    auto admission = app->context.access_control.admit(call.name, site);
    if (!admission) co_return refuse("command " + call.name + " is not allowed");

    const Handler handler = find_handler(*app, call.name);
    // A registered entry holding an empty CommandHandler is reported the same way as an unknown
    // name.
    if (!handler.run || !*handler.run) co_return refuse("command " + call.name + " is not available");
    // run keeps app and call only by reference, which holds because both live in this frame and
    // the task is awaited to completion here.
    auto task = run(app, call, handler, std::move(*admission));
    co_return co_await std::move(task);
}

}  // namespace tavro::runtime
