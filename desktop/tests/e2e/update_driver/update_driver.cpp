// The end-to-end tests' driver of the self-update plug-in: the program's own
// settings and plug-in, the real HTTPS client and the Linux platform, without
// the update service, its prompt or a window. The program itself offers no
// update where no installer can be started, so on Linux the installer
// download, its verification and the installer files are reached only here.
//
// It checks once and, when a newer version is found, downloads, verifies and
// prepares its installer and tries to start it. It prints one line per step,
// each a word and a colon first:
//
//   peak: <bytes>                     peak resident memory before the check
//   check: none | update <version> | failed <kind>: <message>
//   install: failed <kind>: <message> | returned
//   peak: <bytes>                     peak resident memory at the end
//
// Exit code 0 once it has gone through the steps, whatever they found; 101
// when the application cannot be built.

#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>

#include "tavro/app_context.hpp"
#include "tavro/asset_store.hpp"
#include "tavro/runtime/app.hpp"
#include "tavro/runtime/gtk/backend.hpp"
#include "tavro/runtime/updater/updater.hpp"

namespace {

namespace runtime = tavro::runtime;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// VmHWM of this process, in bytes.
std::optional<unsigned long long> peak_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str(), "VmHWM: %llu kB", &kib) == 1) return kib * 1024;
    }
    return std::nullopt;
}

void say_peak() {
    const auto peak = peak_memory();
    say("peak: " + (peak ? std::to_string(*peak) : std::string("unknown")));
}

std::string failure(const runtime::Error& error) {
    return "failed " + std::string(runtime::code_name(error.code)) + ": " + error.message;
}

}  // namespace

int main() {
    runtime::Builder builder(runtime::gtk::make_backend());
    builder.plugin(runtime::updater::PluginBuilder().build());
    auto context = tavro::build_app_context(tavro::make_asset_store(), builder.backend());
    if (!context) {
        std::fprintf(stderr, "the application context cannot be built: %s\n", context.error().debug().c_str());
        return 101;
    }
    auto state = std::move(builder).build(std::move(*context));
    if (!state) {
        std::fprintf(stderr, "the application cannot be built: %s\n", state.error().debug().c_str());
        return 101;
    }
    const runtime::AppHandle app(std::move(*state));
    auto updater = runtime::updater::updater(app);
    if (!updater) {
        std::fprintf(stderr, "no updater: %s\n", updater.error().debug().c_str());
        return 101;
    }

    say_peak();
    const auto found = updater->check();
    if (!found) {
        say("check: " + failure(found.error()));
    } else if (!*found) {
        say("check: none");
    } else {
        say("check: update " + (*found)->version);
        const auto installed = (*found)->download_and_install({}, {});
        say(std::string("install: ") + (installed ? "returned" : failure(installed.error())));
    }
    say_peak();
    return 0;
}
