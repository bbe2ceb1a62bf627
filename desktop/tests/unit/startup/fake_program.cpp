// The program on the fake back-end, run as a child process by the start-up
// tests: the program's entry with the recording fake in the native one's place.

#include "tavro/run.hpp"
#include "tavro/runtime/fake/fake.hpp"

int main() {
    static_cast<void>(tavro::run(tavro::runtime::fake::make_backend()));  // reported already
    return tavro::fatal_exit_code;
}
