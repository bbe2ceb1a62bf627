// Serves the local pages from the asset store on the custom scheme.

#include "gtk_backend.hpp"
#include "tavro/runtime/local_protocol.hpp"

namespace tavro::runtime::gtk {
namespace {

void answer(WebKitURISchemeRequest* request, GtkBackend& backend) {
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    // The URI is parsed with its escapes kept, so the path reaches the asset lookup as the page
    // wrote it; only a host equal to local_host is served.
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    const bool ours = parsed && g_strcmp0(g_uri_get_host(parsed), local_host) == 0;
    // The path is copied out before the parsed URI is released below, since the returned text
    // belongs to it.
    const std::string path = parsed ? g_uri_get_path(parsed) : "";
    if (parsed) g_uri_unref(parsed);

    auto file = ours ? resolve_local_file(backend.context().assets, path) : std::nullopt;
    if (!file) {
        // An unparsable address, another host and an unknown path all end the request with the
        // same not-found error.
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // g_bytes_new copies the file's bytes, so the stream owns its data, and the declared length
    // equals the size of that copy.
    const auto size = static_cast<gint64>(file->bytes.size());
    GBytesPtr bytes(g_bytes_new(file->bytes.data(), file->bytes.size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), file->mime_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, GtkBackend& backend) {
    // No destroy notify is given, so the backend must outlive the context's use of this handler.
    webkit_web_context_register_uri_scheme(
        context, local_scheme,
        +[](WebKitURISchemeRequest* request, gpointer self) { answer(request, *static_cast<GtkBackend*>(self)); },
        &backend, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Only local pages may load or show the local files; remote pages may not.
    webkit_security_manager_register_uri_scheme_as_local(security, local_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
}

}  // namespace tavro::runtime::gtk
