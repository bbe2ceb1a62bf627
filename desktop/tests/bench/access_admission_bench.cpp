// Admitting page commands by the built-in access-control tables: a granted
// command from a service page, and a command refused to it.

#include <benchmark/benchmark.h>

#include <string>

#include "tavro/build_settings.hpp"
#include "tavro/command_grants.hpp"
#include "tavro/permission_manifests.hpp"
#include "tavro/runtime/access/authority.hpp"

namespace {

namespace access = tavro::runtime::access;

// Built once on first use, so joining the manifests with the grants stays outside the timed loops;
// the grants are unwrapped with value().
const access::Authority& authority() {
    static const access::Authority a(
        access::AccessControlTables::join(tavro::build_permission_manifests(), tavro::build_command_grants().value()));
    return a;
}

const std::string service_page = std::string("https://www.") + tavro::settings::service_host + "/dashboard?tab=2";

void admit(benchmark::State& state, const char* command) {
    // A remote call from the main window and webview on a www page of the service that carries a
    // query; only the command differs between the three benchmarks.
    const access::CallSite site{false, service_page, "main", "main"};
    for (auto _ : state) benchmark::DoNotOptimize(authority().admit(command, site));
}

void granted_from_service_page(benchmark::State& state) { admit(state, "dialog.message"); }
// window.get_title is granted to local pages only, so it is refused here, while updater.check has
// no grant for any page; the two refusals take different paths.
void refused_to_service_page(benchmark::State& state) { admit(state, "window.get_title"); }
void not_granted(benchmark::State& state) { admit(state, "updater.check"); }

BENCHMARK(granted_from_service_page);
BENCHMARK(refused_to_service_page);
BENCHMARK(not_granted);

}  // namespace
