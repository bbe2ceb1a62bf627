#include "tavro/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tavro/app_context.hpp"
#include "tavro/asset_store.hpp"
#include "tavro/main_window.hpp"
#include "tavro/runtime/app.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/plugins/notification.hpp"
#include "tavro/runtime/plugins/opener.hpp"
#include "tavro/runtime/thread.hpp"
#include "tavro/runtime/updater/updater.hpp"

namespace tavro {
namespace {

// The one road of a start-up failure: its line on standard error, and the
// error that leaves run, after which the program entry ends the process.
runtime::Error fatal(runtime::Error error, const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return error;
}

runtime::Builder assemble(std::unique_ptr<runtime::Backend> platform) {
    runtime::Builder builder(std::move(platform));
    builder.plugin(runtime::opener::init(/*open_links=*/true));
    builder.plugin(runtime::dialog::init());
    builder.plugin(runtime::notification::init());
    builder.plugin(runtime::updater::PluginBuilder().build());
    builder.setup(setup_main_window);
    return builder;
}

}  // namespace

runtime::Error run(std::unique_ptr<runtime::Backend> platform) {
    auto builder = assemble(std::move(platform));

    runtime::ThreadBuilder thread;
    thread.name(context_thread_name).stack_size(CONTEXT_THREAD_STACK_SIZE);
    auto assets = make_asset_store();
    // The platform stays with the builder: this thread waits for the join.
    auto started = thread.spawn([assets = std::move(assets), &platform = builder.backend()]() mutable {
        return context_thread_body(std::move(assets), platform);
    });
    if (!started) {
        return fatal(started.error(), "unable to create thread with 8MiB stack: " + started.error().debug());
    }

    // The thread has reported the failure of the context's build itself.
    auto context = started->join();
    if (!context) return fatal(context.error(), "the generated application context failed during its creation");

    runtime::Error error = std::move(builder).build_and_run(std::move(*context));
    return fatal(error, "error while running the application: " + error.debug());
}

}  // namespace tavro
