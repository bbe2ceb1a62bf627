#pragma once

// The update service: a check at start and six hours after each check ends,
// the user's answer, and the installation.

#include <cstdint>
#include <optional>
#include <string>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/async.hpp"

namespace tavro {

// The time between the end of one update cycle and the start of the next.
inline constexpr std::uint64_t UPDATE_INTERVAL_SECS = 21600;

// The detached update task: a cycle at once, then one after every wait. Never
// completes. While it waits (for the user's answer, the network or the next
// cycle) it is parked and holds no worker thread.
runtime::async_runtime::Task<void> run_update_loop(runtime::AppHandle app);

// One update cycle: check, ask unless the user declined this very version,
// then download and install. Every failure ends the cycle silently. A
// declined version (or one whose prompt failed) is remembered. On a platform
// that cannot start an installer the check runs, but nothing is offered.
runtime::async_runtime::Task<void> check_and_prompt_update(runtime::AppHandle app,
                                                           std::optional<std::string>& dismissed_version);

// Parks the task for that many whole seconds on the runtime's timer; a failed
// wait counts as ended.
runtime::async_runtime::Task<void> sleep_secs(std::uint64_t secs);

}  // namespace tavro
