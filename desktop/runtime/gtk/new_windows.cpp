// Windows that a page opens. The program shows one window: a page's
// window.open gets a hidden view, related to the opener's so that the page
// can reach into it, which lives until it learns where the page sends it.
// Libraries that make documents open the window first and point it at the
// document once it is made. A blob or an address of the opener's own origin
// is saved as a download of the opener's window, with the toasts on its
// page; a web, mail or telephone address goes to the default handler as a
// link click of the opener would send it; anything else is dropped. Then the
// hidden view is closed. It belongs to no window, so no grant admits a page
// command from it.

#include <array>
#include <string>
#include <string_view>

#include "gtk_backend.hpp"
#include "tavro/runtime/plugins/opener.hpp"

namespace tavro::runtime::gtk {
namespace {

// How long a hidden window waits to be sent somewhere; a page that makes a
// large document first may take a while.
constexpr guint hidden_window_wait_s = 300;

constexpr std::array<std::string_view, 4> handed_out_schemes = {"http:", "https:", "mailto:", "tel:"};
constexpr std::string_view blob_scheme = "blob:";

bool handed_out(std::string_view address) {
    for (const auto scheme : handed_out_schemes) {
        if (address.size() >= scheme.size() && g_ascii_strncasecmp(address.data(), scheme.data(), scheme.size()) == 0) {
            return true;
        }
    }
    return false;
}

NativeWindow* opener_of(const HiddenWindow& hidden) {
    // The opener's window is looked up by its label: it may have gone.
    return hidden.backend->window_named(hidden.opener_label);
}

void forget(HiddenWindow& hidden) {
    NativeWindow* opener = opener_of(hidden);
    if (!opener) return;
    std::erase_if(opener->hidden, [&](const auto& kept) { return kept.get() == &hidden; });
}

// Closed from the main loop, never inside one of the view's own signals:
// the wait's guard gives way to an idle source.
void forget_soon(HiddenWindow& hidden) {
    if (hidden.guard != 0) g_source_remove(hidden.guard);
    hidden.guard = g_idle_add(
        +[](gpointer data) {
            auto& closing = *static_cast<HiddenWindow*>(data);
            closing.guard = 0;  // this source ends with the return
            forget(closing);
            return G_SOURCE_REMOVE;
        },
        &hidden);
}

void send_on(const HiddenWindow& hidden, const std::string& address) {
    NativeWindow* opener = opener_of(hidden);
    if (!opener) return;
    const bool own = !hidden.opener_origin.empty() && hidden.opener_origin != "null" &&
                     origin_of_address(address) == hidden.opener_origin;
    if (own) {
        download_for_page(opener->web_view, *hidden.backend, address);
    } else if (handed_out(address) && !std::string_view(address).starts_with(blob_scheme)) {
        send_command_as(*hidden.backend, hidden.opener_origin, hidden.opener_label,
                        std::string(opener::open_url_command), nlohmann::json{{"url", address}});
    }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto& hidden = *static_cast<HiddenWindow*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string address = uri ? uri : "";
    // Only an address can be sent on: a form's posted body cannot.
    const gchar* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
    const bool plain = method == nullptr || g_strcmp0(method, "GET") == 0;
    // The empty document it opens with is no destination.
    if (!hidden.learned && (address.empty() || address == "about:blank")) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (!std::exchange(hidden.learned, true)) {
        if (plain) send_on(hidden, address);
        forget_soon(hidden);
    }
    return TRUE;
}

GtkWidget* create(WebKitWebView* view, WebKitNavigationAction*, gpointer self) {
    auto& backend = *static_cast<GtkBackend*>(self);
    NativeWindow* opener = backend.window_of(view);
    if (!opener) return nullptr;
    auto hidden = std::make_unique<HiddenWindow>();
    hidden->backend = &backend;
    hidden->opener_label = opener->label;
    const gchar* opener_uri = webkit_web_view_get_uri(view);
    hidden->opener_origin = origin_of_address(opener_uri ? opener_uri : "");
    GtkWidget* widget = webkit_web_view_new_with_related_view(view);
    hidden->view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    HiddenWindow* kept = hidden.get();
    g_signal_connect(widget, "decide-policy", G_CALLBACK(decide_policy), kept);
    g_signal_connect(widget, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer data) { forget_soon(*static_cast<HiddenWindow*>(data)); }),
                     kept);
    attach_page_bridge(hidden->view.get(), backend);
    hidden->guard = g_timeout_add_seconds(
        hidden_window_wait_s,
        +[](gpointer data) {
            auto& waited = *static_cast<HiddenWindow*>(data);
            waited.guard = 0;
            forget(waited);
            return G_SOURCE_REMOVE;
        },
        kept);
    opener->hidden.push_back(std::move(hidden));
    return widget;
}

// A new document in the opener: what its old page opened has no one to send it on for.
void opener_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (NativeWindow* opener = static_cast<GtkBackend*>(self)->window_of(view)) opener->hidden.clear();
}

}  // namespace

HiddenWindow::~HiddenWindow() {
    if (guard != 0) g_source_remove(guard);
    if (!view) return;
    g_signal_handlers_disconnect_by_data(view.get(), this);
    g_signal_handlers_disconnect_by_data(view.get(), backend);
    gtk_widget_destroy(GTK_WIDGET(view.get()));
}

void attach_new_windows(WebKitWebView* view, GtkBackend& backend) {
    g_signal_connect(view, "create", G_CALLBACK(create), &backend);
    g_signal_connect(view, "load-changed", G_CALLBACK(opener_changed), &backend);
}

}  // namespace tavro::runtime::gtk
