#pragma once

#include <cstddef>

#include <memory>

#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro {

// The stack size of the start-up thread that builds the application context.
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8388608;

// The name given to the start-up thread.
inline constexpr char context_thread_name[] = "context-builder";

// The exit code of a program whose start failed.
inline constexpr int fatal_exit_code = 101;

// Assembles the application on the platform and runs it. Does not come back after a good
// start: the process ends inside the event loop. Comes back only with the
// start-up failure, already reported on standard error; the program entry
// then ends the process with fatal_exit_code.
[[nodiscard]] runtime::Error run(std::unique_ptr<runtime::Backend> platform);

}  // namespace tavro
