#pragma once

#include <stdexcept>

namespace tavro {

// A result that start-up takes as certain turned out to be an error. It ends
// the start-up thread; the process then stops with exit code 101.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tavro
