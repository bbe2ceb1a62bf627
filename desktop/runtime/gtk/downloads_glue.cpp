// Hands the web view's downloads to the window's download handler.
//
// The handler names and reserves the file in the Downloads folder. The web
// view never writes there itself: it writes into a private folder of its own
// beside that file, where nothing planted in Downloads (a link, an earlier
// partial file) can redirect it, and the finished file is then moved into
// the reserved name without replacing anything else.
//
// The main frame's document may ask for a download of an address of its own
// origin, or of a blob of it, through the web process extension; it is
// started here as a download of the web view, so that downloads asked for
// together do not cancel one another as navigations of the page would. The
// page is answered when the download has ended, and keeps a blob until then.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "download_names.hpp"
#include "gtk_backend.hpp"
#include "page_bridge_extension/page_bridge_protocol.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime::gtk {
namespace {

namespace fs = std::filesystem;

constexpr char transfer_key[] = "tavro-download";
constexpr char failed_key[] = "tavro-download-failed";
constexpr char named_key[] = "tavro-download-named";
// The file's name inside its private folder; the folder holds nothing else.
constexpr char private_name[] = "download";
constexpr std::string_view blob_prefix = "blob:";

// One download that the handler accepted.
struct Transfer {
    fs::path destination;  // the name reserved in Downloads
    fs::path folder;       // the private folder the web view writes into; empty when none could be made
};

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

// A new folder only this user can enter, beside the reserved file so that
// the finished file is moved on the same file system.
fs::path make_private_folder(const fs::path& beside) {
    std::string pattern = (beside.parent_path() / ".tavro-download-XXXXXX").string();
    if (!g_mkdtemp_full(pattern.data(), 0700)) return {};
    return fs::path(pattern);
}

// Moves the finished file into its reserved name. What stands there must
// still be the empty file that reserved it; anything else is left alone and
// the move fails.
bool move_into_place(const fs::path& from, const fs::path& to) {
    struct stat status {};
    if (lstat(to.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode) || status.st_size != 0 || unlink(to.c_str()) != 0) return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a new link cannot replace either.
    return link(from.c_str(), to.c_str()) == 0 && unlink(from.c_str()) == 0;
}

void remove_folder(const fs::path& folder) {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

// The engine's suggestion, with the extension of the response's media type
// where the suggestion has none.
std::string proposed_name(WebKitDownload* download, const gchar* suggested) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const gchar* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    return proposed_download_name(suggested ? suggested : "", type ? type : "");
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
    g_object_set_data(G_OBJECT(download), named_key, GINT_TO_POINTER(1));
    auto target = target_of(download, *static_cast<GtkBackend*>(self));
    if (!target.app) {
        // Only a window's handler places downloads; the engine's own default would save anywhere.
        webkit_download_cancel(download);
        return TRUE;
    }
    DownloadEvent event = DownloadRequested{address_of(download), fs::path(proposed_name(download, suggested))};
    if (!(*target.window->on_download)(Webview(target.app, target.window->label), event)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->destination = std::get<DownloadRequested>(event).destination;
    transfer->folder = make_private_folder(transfer->destination);
    const bool writable = !transfer->folder.empty();
    const auto file_path = transfer->folder / private_name;
    g_object_set_data_full(G_OBJECT(download), transfer_key, transfer.release(),
                           [](gpointer owned) { std::unique_ptr<Transfer>(static_cast<Transfer*>(owned)); });
    if (!writable) {
        // Reported as a failed download, so that the handler lets its name go.
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    GObjectPtr<GFile> file(g_file_new_for_path(file_path.c_str()));
    const auto uri = take_string(g_file_get_uri(file.get()));
    webkit_download_set_destination(download, uri.c_str());
    return TRUE;
}

void finished(WebKitDownload* download, gpointer self) {
    const auto* transfer = static_cast<const Transfer*>(g_object_get_data(G_OBJECT(download), transfer_key));
    if (!transfer) return;
    const bool completed = g_object_get_data(G_OBJECT(download), failed_key) == nullptr && !transfer->folder.empty() &&
                           move_into_place(transfer->folder / private_name, transfer->destination);
    remove_folder(transfer->folder);
    auto target = target_of(download, *static_cast<GtkBackend*>(self));
    if (!target.app) return;
    DownloadEvent event = DownloadFinished{address_of(download), transfer->destination, completed};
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

// Whether the extension's request names an address that its document could
// download itself: one of the document's own origin, or a blob of it.
std::optional<std::string> requested_address(WebKitUserMessage* message) {
    const auto sent = document_message_of(message);
    if (!sent || !sent->main_frame || g_strcmp0(sent->origin, "null") == 0) return std::nullopt;
    const auto own = origin_of_address(sent->text);
    if (own.empty() || own != sent->origin) return std::nullopt;
    return std::string(sent->text);
}

// Answers the page's request, where a page asked.
void answer(WebKitUserMessage* message, bool read) {
    if (message == nullptr) return;
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(bridge_protocol::download_name, g_variant_new("(b)", read)));
}

// A download that a document asked for, until the page is answered (when it
// asked through the extension) or the download has ended.
struct Asked {
    GObjectPtr<WebKitUserMessage> message;  // null when no page waits for an answer
    GObjectPtr<WebKitWebView> view;
    GtkBackend* backend = nullptr;
    std::string address;
    std::size_t retries = 0;  // how many times it was started again
};

// The page hands a blob to the engine's network process on a channel of its
// own, which nothing orders with this program's request for the download; a
// large blob takes a good part of a second to arrive. A download that comes
// first finds nothing to read and ends within milliseconds before naming its
// file. It is started again after a pause that grows with each try. Any
// other address is not: its download has reached the service.
constexpr std::array<guint, 5> blob_retry_pauses_ms{10, 100, 400, 1500, 4000};

void start_asked(std::unique_ptr<Asked> asked);

gboolean retry_asked(gpointer data) {
    auto asked = std::make_unique<Asked>(std::move(*static_cast<Asked*>(data)));
    if (asked->backend->window_of(asked->view.get())) {
        start_asked(std::move(asked));
    } else {
        answer(asked->message.get(), false);  // the window has gone meanwhile
    }
    return G_SOURCE_REMOVE;
}

void asked_ended(WebKitDownload* download, gpointer data) {
    std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
    g_signal_handlers_disconnect_by_data(download, data);
    const bool named = g_object_get_data(G_OBJECT(download), named_key) != nullptr;
    const bool blob = asked->address.starts_with(blob_prefix);
    if (named || !blob || asked->retries == blob_retry_pauses_ms.size()) {
        answer(asked->message.get(), named);
        return;
    }
    const guint pause = blob_retry_pauses_ms.at(asked->retries++);
    g_timeout_add_full(G_PRIORITY_DEFAULT, pause, retry_asked, asked.release(),
                       [](gpointer owned) { std::unique_ptr<Asked>(static_cast<Asked*>(owned)); });
}

// Starts the download and answers the page once it has ended, so that the
// page keeps a blob's address until then.
void start_asked(std::unique_ptr<Asked> asked) {
    GObjectPtr<WebKitDownload> download(webkit_web_view_download_uri(asked->view.get(), asked->address.c_str()));
    g_signal_connect(download.get(), "finished", G_CALLBACK(asked_ended), asked.release());
}

gboolean download_requested(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
    if (g_strcmp0(webkit_user_message_get_name(message), bridge_protocol::download_name) != 0) return FALSE;
    NativeWindow* window = static_cast<GtkBackend*>(self)->window_of(view);
    auto address = window && window->on_download ? requested_address(message) : std::nullopt;
    if (!address) {
        answer(message, false);
        return TRUE;
    }
    start_asked(std::make_unique<Asked>(
        Asked{retain(message), retain(view), static_cast<GtkBackend*>(self), std::move(*address)}));
    return TRUE;
}

}  // namespace

std::string origin_of_address(std::string_view address) {
    if (address.starts_with(blob_prefix)) address.remove_prefix(blob_prefix.size());
    const std::string inner(address);
    std::unique_ptr<WebKitSecurityOrigin, decltype(&webkit_security_origin_unref)> origin(
        webkit_security_origin_new_for_uri(inner.c_str()), &webkit_security_origin_unref);
    return origin ? take_string(webkit_security_origin_to_string(origin.get())) : std::string();
}

void download_for_page(WebKitWebView* view, GtkBackend& backend, std::string address) {
    start_asked(std::make_unique<Asked>(Asked{nullptr, retain(view), &backend, std::move(address)}));
}

void attach_download_requests(WebKitWebView* view, GtkBackend& backend) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(download_requested), &backend);
}

void attach_downloads(WebKitWebContext* context, GtkBackend& backend) {
    g_signal_connect(context, "download-started", G_CALLBACK(started), &backend);
}

}  // namespace tavro::runtime::gtk
