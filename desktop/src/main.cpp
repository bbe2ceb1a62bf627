#include "tavro/run.hpp"

int main() {
    try {
        tavro::run();
    } catch (const tavro::FatalError&) {
        return 101;
    }
    return 101;  // run comes back only through a fatal error
}
