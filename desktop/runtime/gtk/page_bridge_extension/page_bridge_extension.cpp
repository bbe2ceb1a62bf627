// Loaded into the web process. Gives every frame the internal command-call
// function and sends each call to the program together with the address of
// the frame that made it, as the web process knows it: a page cannot name a
// frame other than its own.

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "page_bridge_protocol.hpp"

namespace {

namespace protocol = tavro::runtime::gtk::bridge_protocol;

constexpr char install_script[] = R"JS((function (post) {
  'use strict';
  const invoke = (command, args) => new Promise((resolve, reject) => {
    let payload;
    try {
      payload = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      reject(error);
      return;
    }
    post(payload, (text) => resolve(JSON.parse(text)), (text) => reject(new Error(JSON.parse(text))));
  });
  Object.defineProperty(window, '__tavroInternals', {
    value: Object.freeze({ invoke }), enumerable: false, configurable: false, writable: false,
  });
}))JS";

// What the native function knows of its frame; freed with the function.
struct FrameRef {
    GWeakRef page;
    GWeakRef frame;
};

struct PendingCall {
    JSCValue* resolve;
    JSCValue* reject;
};

void settle(PendingCall* call, bool ok, const char* text) {
    JSCValue* settle_with = ok ? call->resolve : call->reject;
    JSCValue* result = jsc_value_function_call(settle_with, G_TYPE_STRING, text, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(call->resolve);
    g_object_unref(call->reject);
    delete call;
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        settle(call, false, "\"the page command got no answer\"");
        if (error) g_error_free(error);
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bs)"))) {
        gboolean ok = FALSE;
        const gchar* text = nullptr;
        g_variant_get(parameters, "(b&s)", &ok, &text);
        settle(call, ok, text);
    } else {
        settle(call, false, "\"malformed answer\"");
    }
    g_object_unref(reply);
}

void post(const char* payload, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* ref = static_cast<FrameRef*>(data);
    auto* call = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ref->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
    if (!page || !frame || !payload || std::char_traits<char>::length(payload) > protocol::max_payload) {
        settle(call, false, "\"the page command was refused: no frame or an oversized payload\"");
    } else {
        const gchar* uri = webkit_frame_get_uri(frame);
        GVariant* parameters = g_variant_new("(sbs)", uri ? uri : "", webkit_frame_is_main_frame(frame), payload);
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(protocol::invoke_name, parameters),
                                             nullptr, replied, call);
    }
    if (page) g_object_unref(page);
    if (frame) g_object_unref(frame);
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* ref = new FrameRef;
    g_weak_ref_init(&ref->page, page);
    g_weak_ref_init(&ref->frame, frame);
    JSCValue* native = jsc_value_new_function(
        context, nullptr, G_CALLBACK(post), ref,
        [](gpointer data) {
            auto* r = static_cast<FrameRef*>(data);
            g_weak_ref_clear(&r->page);
            g_weak_ref_clear(&r->frame);
            delete r;
        },
        G_TYPE_NONE, 3, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* installer = jsc_context_evaluate(context, install_script, -1);
    if (installer && jsc_value_is_function(installer)) {
        JSCValue* done = jsc_value_function_call(installer, JSC_TYPE_VALUE, native, G_TYPE_NONE);
        if (done) g_object_unref(done);
    }
    if (installer) g_object_unref(installer);
    g_object_unref(native);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                     nullptr);
}
