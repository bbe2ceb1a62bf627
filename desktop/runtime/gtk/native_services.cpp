// Dialogs, notifications, the default handler, the file manager and the
// launcher badge, as the plug-ins ask for them.

#include <gio/gio.h>
#include <libnotify/notify.h>

#include "file_manager.hpp"
#include "gtk_backend.hpp"
#include "launcher_entry.hpp"

namespace tavro::runtime::gtk {
namespace {

// These are the response ids of the dialog's first and second buttons; only the first counts as
// yes.
constexpr int first_button = 1;
constexpr int second_button = 2;

// Takes ownership of the error and frees it; a null error still gives a message.
Error gio_error(ErrorCode code, GError* raw) {
    GErrorPtr error(raw);
    return Error{code, error ? error->message : "unknown failure"};
}

std::string file_uri(const std::filesystem::path& path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    return take_string(g_file_get_uri(file.get()));
}

}  // namespace

void GtkBackend::show_message_dialog(MessageDialogOptions options, std::function<void(bool)> on_answer) {
    const GtkMessageType type = options.kind == MessageDialogOptions::Kind::error     ? GTK_MESSAGE_ERROR
                                : options.kind == MessageDialogOptions::Kind::warning ? GTK_MESSAGE_WARNING
                                                                                      : GTK_MESSAGE_INFO;
    // No owner window: the main window stays usable while the dialog is open.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE, "%s",
                                               options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    // At most the first two labels become buttons; with none, the dialog can still be closed,
    // which answers false.
    for (std::size_t i = 0; i < options.buttons.size() && i < 2; ++i) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), i == 0 ? first_button : second_button);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), first_button);
    // The callback lives on the heap and is deleted by the handler's destroy notify when the
    // dialog goes, whether or not it answered.
    auto* answer = new std::function<void(bool)>(std::move(on_answer));  // freed with the dialog
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
            auto& reply = *static_cast<std::function<void(bool)>*>(data);
            // std::exchange empties the callback before calling it, so a second response cannot
            // answer twice; any response other than the first button is false, including the
            // second button and closing the dialog.
            if (reply) std::exchange(reply, nullptr)(response == first_button);
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        answer, [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags{});
    gtk_widget_show_all(dialog);
}

Result<void> GtkBackend::notify(const NotificationOptions& options) {
    // libnotify is started on the first notification only; the destructor calls notify_uninit when
    // this flag is set, and a failed start is tried again on the next call.
    if (!notifications_ready_) {
        // The notification server shows this as the sender's name.
        const auto& name = context().config.product_name;
        if (!notify_init(name ? name->c_str() : context().config.app_identifier.c_str())) {
            return std::unexpected(Error{ErrorCode::notification, "no notification service"});
        }
        notifications_ready_ = true;
    }
    GObjectPtr<NotifyNotification> notification(
        notify_notification_new(options.title.c_str(), options.body ? options.body->c_str() : nullptr,
                                options.icon ? options.icon->c_str() : nullptr));
    // The hint names the desktop entry by the same identifier that the program set as its name.
    notify_notification_set_hint(notification.get(), "desktop-entry",
                                 g_variant_new_string(context().config.app_identifier.c_str()));
    GError* error = nullptr;
    if (!notify_notification_show(notification.get(), &error))
        return std::unexpected(gio_error(ErrorCode::notification, error));
    return {};
}

// Programs started for the user get the user's environment, without what this
// program set there for its own start.
GObjectPtr<GAppLaunchContext> GtkBackend::launch_context() const {
    GObjectPtr<GAppLaunchContext> launch(g_app_launch_context_new());
    // Each variable recorded in environment_set_ is unset for the launched program only; this
    // process keeps its own.
    for (const auto& variable : environment_set_) g_app_launch_context_unsetenv(launch.get(), variable.c_str());
    return launch;
}

Result<void> GtkBackend::open_url(std::string_view url) {
    const std::string address(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), launch_context().get(), &error)) {
        return std::unexpected(gio_error(ErrorCode::open, error));
    }
    return {};
}

void GtkBackend::show_items_in_folder(const std::vector<std::filesystem::path>& paths, Completion done) {
    // An empty list fails at once, since the fallback folder is taken from the first path.
    if (paths.empty()) {
        done(std::unexpected(Error{ErrorCode::open, "no item to show"}));
        return;
    }
    std::vector<std::string> uris;
    for (const auto& path : paths) uris.push_back(file_uri(path));
    // Where no file manager shows them: the folder itself, opened with the
    // default handler.
    std::shared_ptr<GAppLaunchContext> launch(launch_context().release(), GObjectUnref{});
    // Only the first path's parent is opened as the fallback: for /a/x and /b/y it shows /a.
    auto open_folder = [folder = file_uri(paths.front().parent_path()), launch, done](bool shown) {
        if (shown) {
            done({});
            return;
        }
        g_app_info_launch_default_for_uri_async(
            folder.c_str(), launch.get(), nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                // The heap copy of done passed below is owned here and freed once it has answered.
                std::unique_ptr<Completion> opened(static_cast<Completion*>(data));
                GError* error = nullptr;
                if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                    (*opened)(std::unexpected(gio_error(ErrorCode::open, error)));
                } else {
                    (*opened)({});
                }
            },
            new Completion(done));
    };
    // The bus may come later; an unavailable bus becomes null, which the file manager call answers
    // with false, so the folder is still opened.
    session_bus_.use([uris = std::move(uris), open_folder](Result<GDBusConnection*> bus) {
        ask_file_manager_to_show(bus.value_or(nullptr), uris, file_manager_answer_limit, main_loop_timer(),
                                 open_folder);
    });
}

// The label is ignored: the badge belongs to the application's launcher entry, not to a window.
void GtkBackend::set_badge_count(std::string_view, std::optional<std::int64_t> count, Completion done) {
    const auto& id = context().config.app_identifier;
    session_bus_.use([path = launcher_entry_path(id), app_uri = "application://" + id + ".desktop", count,
                      done](Result<GDBusConnection*> bus) {
        if (!bus) {
            done(std::unexpected(Error{ErrorCode::badge, bus.error().message}));
            return;
        }
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
        // Only a positive count is shown: 3 sends 3 and shows it, while 0 or -2 is sent but
        // hidden, and no count sends 0 and hides it.
        g_variant_builder_add(&properties, "{sv}", "count-visible",
                              g_variant_new_boolean(count.has_value() && *count > 0));
        // Queued on the connection: nothing waits for the bus to take it.
        GError* error = nullptr;
        // A null destination broadcasts the signal to any listener; the builder's contents are
        // consumed into the parameters.
        if (!g_dbus_connection_emit_signal(*bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                           g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error)) {
            done(std::unexpected(gio_error(ErrorCode::badge, error)));
            return;
        }
        // Success means the signal was queued, not that any dock showed it.
        done({});
    });
}

}  // namespace tavro::runtime::gtk
