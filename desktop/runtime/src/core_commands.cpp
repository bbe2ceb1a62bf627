/*
 * Holds the runtime's built-in page commands and the table naming them. Three commands read the
 * application config and answer with a JSON string or null. set_badge_count checks its argument,
 * passes the change to the backend through answered_on_main_thread and waits for the answer. The
 * table is built on the first call to core_commands and shared afterwards.
 */
#include "core_commands.hpp"

#include <cstdint>
#include <optional>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/bridge.hpp"
#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/main_thread.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime {
namespace {

using async_runtime::Task;

CommandResult text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

Task<CommandResult> get_version(const CommandContext& ctx, const nlohmann::json&) {
    co_return text_or_null(ctx.app.context().config.version);
}

Task<CommandResult> get_name(const CommandContext& ctx, const nlohmann::json&) {
    co_return text_or_null(ctx.app.context().config.product_name);
}

Task<CommandResult> get_identifier(const CommandContext& ctx, const nlohmann::json&) {
    co_return nlohmann::json(ctx.app.context().config.app_identifier);
}

// {"count": a whole number of at least 0, or null to remove the badge}.
Task<CommandResult> set_badge_count(const CommandContext& ctx, const nlohmann::json& args) {
    std::optional<std::int64_t> count;
    // A missing or null count leaves count empty, which asks the backend to remove the badge.
    if (const auto value = args.find("count"); value != args.end() && !value->is_null()) {
        // is_number_integer also accepts unsigned values, and those above INT64_MAX would not fit
        // get<std::int64_t>. So 2^63 is refused here, 1.5 and "3" fail the integer test, and -1
        // passes here only to be refused as negative.
        if (!value->is_number_integer() || (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX)) {
            co_return command_failure("the badge count must be a whole number");
        }
        count = value->get<std::int64_t>();
        if (*count < 0) co_return command_failure("the badge count must not be negative");
    }
    Backend& backend = *ctx.app.state()->backend;
    const std::string label = ctx.call.window_label;
    // Label and count are copied into the closure; backend is held by reference and has to outlive
    // the wait.
    auto set = [&backend, label, count](Backend::Completion answer) {
        backend.set_badge_count(label, count, std::move(answer));
    };
    auto done = co_await answered_on_main_thread<Result<void>>(backend, std::move(set));
    if (!done) co_return std::unexpected(std::move(done.error()));
    co_return nlohmann::json(nullptr);
}

}  // namespace

const std::map<std::string, CommandHandler, std::less<>>& core_commands() {
    // A function-local static is initialised once, even with concurrent first calls; std::less<>
    // lets lookups use a string_view without building a string.
    static const std::map<std::string, CommandHandler, std::less<>> handlers = {
        {std::string(commands::app_get_version), get_version},
        {std::string(commands::app_get_name), get_name},
        {std::string(commands::app_get_identifier), get_identifier},
        {std::string(commands::window_set_badge_count), set_badge_count},
    };
    return handlers;
}

}  // namespace tavro::runtime
