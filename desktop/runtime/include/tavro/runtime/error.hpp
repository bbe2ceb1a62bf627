#pragma once

#include <stdexcept>
#include <string>

namespace tavro::runtime {

// An error value of the runtime: a kind naming the failure and a message.
struct Error {
    std::string kind;
    std::string message;

    // Diagnostic rendering: Kind("message").
    [[nodiscard]] std::string debug() const;
};

// Thrown where the runtime cannot carry on with an operation at all (a
// plug-in service that is not registered, a request that was dropped without
// an answer). Blocking tasks catch it as a failed task.
class InternalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tavro::runtime
