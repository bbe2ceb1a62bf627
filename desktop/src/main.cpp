#include "tavro/run.hpp"

int main() {
    static_cast<void>(tavro::run());  // reported already
    return tavro::FATAL_EXIT_CODE;
}
