#include "file_manager.hpp"

#include <memory>
#include <utility>

#include "gobject_ptr.hpp"

namespace tavro::runtime::gtk {
namespace {

// One question to the file manager: answered by its reply or by the timer,
// whichever comes first; the other finds it answered.
struct Question {
    std::function<void(bool)> shown;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};

    void answer(bool done) {
        if (auto once = std::exchange(shown, nullptr)) once(done);
    }
};

}  // namespace

Timer main_loop_timer() {
    return [](std::chrono::milliseconds delay, std::function<void()> work) {
        using Work = std::function<void()>;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer data) {
                (*static_cast<Work*>(data))();
                return G_SOURCE_REMOVE;
            },
            new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
    };
}

void ask_file_manager_to_show(GDBusConnection* bus, const std::vector<std::string>& uris,
                              std::chrono::milliseconds limit, const Timer& timer, std::function<void(bool)> shown) {
    if (bus == nullptr) {
        shown(false);
        return;
    }
    auto question = std::make_shared<Question>();
    question->shown = std::move(shown);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
    // The timer, not the bus, decides how long the file manager may take.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT,
        question->cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Question>> asked(static_cast<std::shared_ptr<Question>*>(data));
            GError* raw = nullptr;
            GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
            GErrorPtr error(raw);
            (*asked)->answer(reply != nullptr);
        },
        new std::shared_ptr<Question>(question));
    timer(limit, [question] {
        // Unanswered in time: the reply, should it still come, is not waited for.
        g_cancellable_cancel(question->cancellable.get());
        question->answer(false);
    });
}

}  // namespace tavro::runtime::gtk
