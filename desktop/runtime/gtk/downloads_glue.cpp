// Hands the web view's downloads to the window's download handler.

#include <glib/gstdio.h>

#include "gtk_backend.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime::gtk {
namespace {

constexpr char handled_key[] = "tavro-download-handled";
constexpr char failed_key[] = "tavro-download-failed";

struct Target {
    std::shared_ptr<AppState> app;
    NativeWindow* window = nullptr;
};

Target target_of(WebKitDownload* download, GtkBackend& backend) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    NativeWindow* window = view ? backend.window_of(view) : nullptr;
    if (!window || !window->on_download) return {};
    return {backend.app(), window};
}

std::string address_of(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// Where the web view would put the file by itself.
std::filesystem::path proposed_destination(const gchar* suggested) {
    const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path base = folder ? folder : g_get_home_dir();
    return base / (suggested ? suggested : "");
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
    auto target = target_of(download, *static_cast<GtkBackend*>(self));
    if (!target.app) return FALSE;
    DownloadEvent event = DownloadRequested{address_of(download), proposed_destination(suggested)};
    const bool accepted = (*target.window->on_download)(Webview(target.app, target.window->label), event);
    if (!accepted) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const auto& destination = std::get<DownloadRequested>(event).destination;
    // The handler may have reserved the name on disk; the web view writes over it.
    webkit_download_set_allow_overwrite(download, TRUE);
    GObjectPtr<GFile> file(g_file_new_for_path(destination.c_str()));
    const auto uri = take_string(g_file_get_uri(file.get()));
    webkit_download_set_destination(download, uri.c_str());
    g_object_set_data(G_OBJECT(download), handled_key, GINT_TO_POINTER(1));
    return TRUE;
}

std::optional<std::filesystem::path> destination_of(WebKitDownload* download) {
    const gchar* uri = webkit_download_get_destination(download);
    if (!uri) return std::nullopt;
    GObjectPtr<GFile> file(g_file_new_for_uri(uri));
    GCharPtr path(g_file_get_path(file.get()));
    if (!path) return std::nullopt;
    return std::filesystem::path(path.get());
}

void finished(WebKitDownload* download, gpointer self) {
    if (!g_object_get_data(G_OBJECT(download), handled_key)) return;
    const bool failed = g_object_get_data(G_OBJECT(download), failed_key) != nullptr;
    auto destination = destination_of(download);
    if (failed && destination) {
        // What stands there is the reserved name or a partial file: nothing to keep.
        g_remove(destination->c_str());
    }
    auto target = target_of(download, *static_cast<GtkBackend*>(self));
    if (!target.app) return;
    DownloadEvent event = DownloadFinished{address_of(download), failed ? std::nullopt : destination, !failed};
    (*target.window->on_download)(Webview(target.app, target.window->label), event);
}

void started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                         g_object_set_data(G_OBJECT(d), failed_key, GINT_TO_POINTER(1));
                     }),
                     nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(finished), self);
}

}  // namespace

void attach_downloads(WebKitWebContext* context, GtkBackend& backend) {
    g_signal_connect(context, "download-started", G_CALLBACK(started), &backend);
}

}  // namespace tavro::runtime::gtk
