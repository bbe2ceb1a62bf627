#include "tavro/update_service.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "tavro/runtime/async.hpp"
#include "tavro/runtime/platform.hpp"
#include "tavro/runtime/updater/updater.hpp"
#include "tavro/update_prompt.hpp"

namespace tavro {
namespace {

namespace async_runtime = runtime::async_runtime;

// Asks on the blocking pool and waits there, never on the main thread or a
// worker. A prompt that fails counts as "Later".
bool user_accepts(const runtime::AppHandle& app, const std::string& version) {
    auto texts = update_prompt_texts();
    auto prompt = async_runtime::spawn_blocking([app = app.clone(), version, texts]() mutable {
        return prompt_for_update(std::move(app), std::move(version), texts);
    });
    return prompt.join().value_or(false);
}

}  // namespace

void run_update_loop(runtime::AppHandle app) {
    std::optional<std::string> dismissed_version;
    for (;;) {
        check_and_prompt_update(app.clone(), dismissed_version);
        sleep_secs(UPDATE_INTERVAL_SECS);
    }
}

void check_and_prompt_update(runtime::AppHandle app, std::optional<std::string>& dismissed_version) {
    const auto updater = runtime::updater::updater(app);
    if (!updater) return;
    const auto found = updater->check();
    if (!found || !*found) return;
    const runtime::updater::Update& update = **found;
    if (dismissed_version == update.version) return;

    if (!user_accepts(app, update.version)) {
        dismissed_version = update.version;
        return;
    }
    const auto installed = update.download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    // A failure leaves the decline memory as it was: the same version is
    // offered again at the next cycle.
    if (!installed) return;
    app.restart();
}

void sleep_secs(std::uint64_t secs) {
    constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
    const std::chrono::seconds duration(static_cast<std::chrono::seconds::rep>(std::min(secs, longest)));
    auto sleep = async_runtime::spawn_blocking([duration] { runtime::platform::thread_sleep(duration); });
    static_cast<void>(sleep.join());
}

}  // namespace tavro
