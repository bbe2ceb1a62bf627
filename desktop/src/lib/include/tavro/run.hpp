#pragma once

#include <cstddef>
#include <stdexcept>

namespace tavro {

// The stack size of the start-up thread that builds the application context.
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8388608;

// The name given to the start-up thread.
inline constexpr char CONTEXT_THREAD_NAME[] = "context-builder";

// A fatal start-up error, already reported on standard error. The program
// entry ends the process with exit code 101 when it leaves run.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Assembles the application and runs it. Does not come back after a good
// start: the process ends inside the event loop.
void run();

}  // namespace tavro
