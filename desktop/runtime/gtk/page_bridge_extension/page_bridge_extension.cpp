// Loaded into the web process. Gives every document the internal command-call
// function and sends each call to the program together with the security
// origin of the document that made it, as the web process knows it.
//
// The main frame's document may also ask the program to download an address
// of its own origin, or a blob of it: what a hidden download link would do,
// but as a download of its own, which no later navigation of the page
// cancels. Other addresses are refused here, and the page falls back to its
// link. The page may pass a function that is called once the download has
// ended, with whether the web view could read the address at all.
//
// A function belongs to the document it was made for: each time a frame's
// window object is cleared for a new document, the frame gets a new document
// number, and a function kept from an earlier document of the frame refuses
// to send anything. The origin is read in a script world of our own, where
// the page's scripts cannot replace what they read.

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "page_bridge_protocol.hpp"

namespace {

namespace protocol = tavro::runtime::gtk::bridge_protocol;

constexpr char install_script[] = R"JS((function (post, download) {
  'use strict';
  const REFUSALS = ['', 'is not allowed from this document', 'was refused: its arguments are too large'];
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const name = String(command);
    let payload;
    try {
      payload = JSON.stringify({ command: name, args: args === undefined ? {} : args });
    } catch (error) {
      reject(error);
      return;
    }
    const refused = post(payload, (text) => resolve(JSON.parse(text)), (text) => reject(new Error(JSON.parse(text))));
    if (refused) reject(new Error('command ' + name + ' ' + (REFUSALS[refused] || 'was refused')));
  });
  const startDownload = (address, ended) =>
    download(String(address), typeof ended === 'function' ? ended : null) === 0;
  Object.defineProperty(window, '__tavroInternals', {
    value: Object.freeze({ invoke, download: startDownload }), enumerable: false, configurable: false, writable: false,
  });
}))JS";

// What post answers the page's script; the script turns it into its error.
enum Refusal : gint { sent = 0, other_document = 1, too_large = 2, not_own = 3 };

// Run in our own world, where the page cannot replace URL.
constexpr char address_origin_script[] =
    "(address) => { try { return new URL(address).origin; } catch (error) { return 'null'; } }";

constexpr char document_key[] = "tavro-document";

// Lives as long as the web process.
struct Bridge {
    WebKitScriptWorld* origin_world = nullptr;  // our own world, for reading origins
    guint64 last_document = 0;
};

template <class T>
struct Unref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct GFreeText {
    void operator()(gchar* text) const { g_free(text); }
};

// What the native function knows of its document; freed with the function.
struct DocumentRef {
    DocumentRef(Bridge& owner, WebKitWebPage* page, WebKitFrame* frame, guint64 number)
        : bridge(owner), document(number) {
        g_weak_ref_init(&this->page, page);
        g_weak_ref_init(&this->frame, frame);
    }
    ~DocumentRef() {
        g_weak_ref_clear(&page);
        g_weak_ref_clear(&frame);
    }
    DocumentRef(const DocumentRef&) = delete;
    DocumentRef& operator=(const DocumentRef&) = delete;

    Bridge& bridge;
    GWeakRef page;
    GWeakRef frame;
    guint64 document;
};

struct PendingCall {
    Ref<JSCValue> resolve;
    Ref<JSCValue> reject;
};

guint64 current_document(WebKitFrame* frame) {
    const auto* number = static_cast<const guint64*>(g_object_get_data(G_OBJECT(frame), document_key));
    return number ? *number : 0;
}

void begin_document(WebKitFrame* frame, guint64 number) {
    g_object_set_data_full(G_OBJECT(frame), document_key, g_memdup2(&number, sizeof number), g_free);
}

// The serialized security origin of the frame's document: "null" for an
// opaque one (a sandboxed frame, a data address).
// An origin that a script of our world gave: "null" for anything but a text.
std::string origin_text(const Ref<JSCValue>& value) {
    if (!value || !jsc_value_is_string(value.get())) return "null";
    std::unique_ptr<gchar, GFreeText> text(jsc_value_to_string(value.get()));
    return text ? text.get() : "null";
}

std::string origin_of(WebKitFrame* frame, WebKitScriptWorld* world) {
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    if (!context) return "null";
    return origin_text(Ref<JSCValue>(jsc_context_evaluate(context.get(), "self.origin", -1)));
}

// The serialized origin of an address, "null" for one that has none; a blob
// address has the origin it was made in.
std::string origin_of_address(WebKitFrame* frame, WebKitScriptWorld* world, const char* address) {
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    if (!context) return "null";
    Ref<JSCValue> parse(jsc_context_evaluate(context.get(), address_origin_script, -1));
    if (!parse || !jsc_value_is_function(parse.get())) return "null";
    return origin_text(Ref<JSCValue>(jsc_value_function_call(parse.get(), G_TYPE_STRING, address, G_TYPE_NONE)));
}

void settle(std::unique_ptr<PendingCall> call, bool ok, const char* text) {
    JSCValue* settle_with = ok ? call->resolve.get() : call->reject.get();
    Ref<JSCValue> result(jsc_value_function_call(settle_with, G_TYPE_STRING, text, G_TYPE_NONE));
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    Ref<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
    if (error) g_error_free(error);
    if (!reply) {
        settle(std::move(call), false, "\"the page command got no answer\"");
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bs)"))) {
        gboolean ok = FALSE;
        const gchar* text = nullptr;
        g_variant_get(parameters, "(b&s)", &ok, &text);
        settle(std::move(call), ok, text);
    } else {
        settle(std::move(call), false, "\"malformed answer\"");
    }
}

gint post(const char* payload, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto& ref = *static_cast<DocumentRef*>(data);
    Ref<WebKitWebPage> page(static_cast<WebKitWebPage*>(g_weak_ref_get(&ref.page)));
    Ref<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(&ref.frame)));
    if (!page || !frame || current_document(frame.get()) != ref.document) return other_document;
    if (!payload || std::char_traits<char>::length(payload) > protocol::max_payload) return too_large;

    const auto origin = origin_of(frame.get(), ref.bridge.origin_world);
    GVariant* parameters = g_variant_new("(sbs)", origin.c_str(), webkit_frame_is_main_frame(frame.get()), payload);
    auto call = std::make_unique<PendingCall>(
        PendingCall{Ref<JSCValue>(JSC_VALUE(g_object_ref(resolve))), Ref<JSCValue>(JSC_VALUE(g_object_ref(reject)))});
    webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(protocol::invoke_name, parameters),
                                         nullptr, replied, call.release());
    return sent;
}

// The program answers a download once it has ended: whether the web view
// could read the address at all, as far as naming the file.
void download_ended(GObject* source, GAsyncResult* result, gpointer data) {
    Ref<JSCValue> ended(static_cast<JSCValue*>(data));
    GError* error = nullptr;
    Ref<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
    if (error) g_error_free(error);
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
    gboolean read = FALSE;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &read);
    if (ended) Ref<JSCValue> done(jsc_value_function_call(ended.get(), G_TYPE_BOOLEAN, read, G_TYPE_NONE));
}

gint start_download(const char* address, JSCValue* ended, gpointer data) {
    auto& ref = *static_cast<DocumentRef*>(data);
    Ref<WebKitWebPage> page(static_cast<WebKitWebPage*>(g_weak_ref_get(&ref.page)));
    Ref<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(&ref.frame)));
    if (!page || !frame || current_document(frame.get()) != ref.document) return other_document;
    if (!address || std::char_traits<char>::length(address) > protocol::max_payload) return too_large;
    if (!webkit_frame_is_main_frame(frame.get())) return not_own;

    const auto origin = origin_of(frame.get(), ref.bridge.origin_world);
    if (origin == "null" || origin_of_address(frame.get(), ref.bridge.origin_world, address) != origin) return not_own;
    GVariant* parameters = g_variant_new("(sbs)", origin.c_str(), TRUE, address);
    JSCValue* callback = ended && jsc_value_is_function(ended) ? JSC_VALUE(g_object_ref(ended)) : nullptr;
    webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(protocol::download_name, parameters),
                                         nullptr, download_ended, callback);
    return sent;
}

template <class Callback>
Ref<JSCValue> native_function(JSCContext* context, std::unique_ptr<DocumentRef> ref, Callback callback, guint arguments,
                              auto... types) {
    return Ref<JSCValue>(jsc_value_new_function(
        context, nullptr, G_CALLBACK(callback), ref.release(),
        [](gpointer owned) { std::unique_ptr<DocumentRef>(static_cast<DocumentRef*>(owned)); }, G_TYPE_INT, arguments,
        types...));
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
    auto& bridge = *static_cast<Bridge*>(data);
    const guint64 document = ++bridge.last_document;
    begin_document(frame, document);

    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    auto invoke = native_function(context.get(), std::make_unique<DocumentRef>(bridge, page, frame, document), post, 3,
                                  G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    auto download = native_function(context.get(), std::make_unique<DocumentRef>(bridge, page, frame, document),
                                    start_download, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    Ref<JSCValue> installer(jsc_context_evaluate(context.get(), install_script, -1));
    if (installer && jsc_value_is_function(installer.get())) {
        Ref<JSCValue> done(jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, invoke.get(), JSC_TYPE_VALUE,
                                                   download.get(), G_TYPE_NONE));
    }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    auto bridge = std::make_unique<Bridge>();
    bridge->origin_world = webkit_script_world_new();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                     bridge.get());
    // The extension object lives as long as the web process; so does the bridge.
    g_object_set_data_full(G_OBJECT(extension), "tavro-page-bridge", bridge.release(), [](gpointer owned) {
        std::unique_ptr<Bridge> bridge(static_cast<Bridge*>(owned));
        g_object_unref(bridge->origin_world);
    });
}
