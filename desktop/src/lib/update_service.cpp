#include "tavro/update_service.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "tavro/runtime/updater/updater.hpp"
#include "tavro/update_prompt.hpp"

namespace tavro {
namespace {

namespace async_runtime = runtime::async_runtime;
using async_runtime::Task;

// Asks on the blocking pool, where the prompt waits for the user; the task
// parks meanwhile. A prompt that fails counts as "Later".
Task<bool> user_accepts(runtime::AppHandle app, std::string version) {
    auto texts = update_prompt_texts(app.backend());
    auto prompt = [app = std::move(app), version = std::move(version), texts]() mutable {
        return prompt_for_update(std::move(app), std::move(version), texts);
    };
    auto answer = co_await async_runtime::spawn_blocking(std::move(prompt));
    co_return answer && answer->value_or(false);
}

// The updater's network calls block: they run on the blocking pool.
Task<runtime::Result<std::optional<runtime::updater::Update>>> check(runtime::updater::Updater updater) {
    auto ask = [updater = std::move(updater)] { return updater.check(); };
    auto found = co_await async_runtime::spawn_blocking(std::move(ask));
    if (!found) co_return std::unexpected(runtime::Error{runtime::ErrorCode::check, found.error().message});
    co_return std::move(*found);
}

Task<bool> install(runtime::updater::Update update) {
    auto run = [update = std::move(update)] {
        return update.download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    };
    auto installed = co_await async_runtime::spawn_blocking(std::move(run));
    co_return installed.has_value() && installed->has_value();
}

}  // namespace

Task<void> run_update_loop(runtime::AppHandle app) {
    std::optional<std::string> dismissed_version;
    for (;;) {
        auto cycle = check_and_prompt_update(app.clone(), dismissed_version);
        co_await std::move(cycle);
        co_await sleep_secs(UPDATE_INTERVAL_SECS);
    }
}

Task<void> check_and_prompt_update(runtime::AppHandle app, std::optional<std::string>& dismissed_version) {
    const auto updater = runtime::updater::updater(app);
    if (!updater) co_return;
    const auto found = co_await check(*updater);
    if (!found || !*found) co_return;
    // Where no installer can be started, a newer version is not offered: the
    // question would not tell the truth, and the download would be thrown away.
    if (!app.backend().build_target().starts_installers) co_return;
    const runtime::updater::Update& update = **found;
    if (dismissed_version == update.version) co_return;

    if (!co_await user_accepts(app.clone(), update.version)) {
        dismissed_version = update.version;
        co_return;
    }
    // A failure leaves the decline memory as it was: the same version is
    // offered again at the next cycle.
    if (!co_await install(update)) co_return;
    app.restart();
}

Task<void> sleep_secs(std::uint64_t secs) {
    // The longest wait the clocks can count; a longer one never ends anyway.
    constexpr auto longest = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds::max()).count());
    try {
        co_await async_runtime::sleep(std::chrono::seconds(static_cast<std::int64_t>(std::min(secs, longest))));
    } catch (...) {
        // A failed wait counts as ended.
    }
}

}  // namespace tavro
