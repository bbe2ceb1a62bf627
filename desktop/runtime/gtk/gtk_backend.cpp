#include "gtk_backend.hpp"

#include <libnotify/notify.h>

#include "accessibility_bus.hpp"
#include "rendering.hpp"
#include "tavro/runtime/state.hpp"
#include "ui_languages.hpp"

namespace tavro::runtime::gtk {
namespace {

std::string profile_folder(const gchar* base, const std::string& app_identifier) {
    return take_string(g_build_filename(base, app_identifier.c_str(), nullptr));
}

// The folder of the web process extension that carries the page bridge, at a
// fixed path from the program's own folder: the private library folder of an
// installation, which the build tree mirrors.
std::string extension_folder() {
    GErrorPtr error;
    GError* raw = nullptr;
    GCharPtr exe(g_file_read_link("/proc/self/exe", &raw));
    error.reset(raw);
    if (!exe) return {};
    GCharPtr dir(g_path_get_dirname(exe.get()));
    GCharPtr folder(g_build_filename(dir.get(), TAVRO_EXTENSION_DIR_FROM_PROGRAM, nullptr));
    return take_string(g_canonicalize_filename(folder.get(), nullptr));
}

GObjectPtr<GdkPixbuf> pixbuf_of(const IconImage& icon) {
    auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GBytesPtr owned(bytes);
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                           static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                           static_cast<int>(icon.width * 4)));
}

// The window icon: the context's default icon, else the embedded logo.
GObjectPtr<GdkPixbuf> window_icon(const AppContext& context) {
    if (context.default_window_icon) return pixbuf_of(*context.default_window_icon);
    auto logo = context.assets.lookup("/logo.png");
    if (!logo) return nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (!gdk_pixbuf_loader_write(loader.get(), logo->data(), logo->size(), nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return pixbuf ? retain(pixbuf) : nullptr;
}

void add_page_script(WebKitUserContentManager* manager, std::string_view source) {
    std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Without a GPU, accelerated compositing runs on Mesa's software rasteriser:
// its GL contexts, buffers and threads in the web process cost about as much
// memory as the page itself and slow the first paint. Painting on the CPU is
// lighter there. With a GPU the engine's own policy stays.
void choose_rendering(WebKitWebView* view, bool gpu) {
    if (gpu) return;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Keeps the inner area at least at its minimum size, also where no window
// manager enforces the size hints.
gboolean keep_min_size(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    const auto* native = static_cast<const NativeWindow*>(data);
    const auto [min_width, min_height] = native->min_size;
    if (event->width < min_width || event->height < min_height) {
        gtk_window_resize(GTK_WINDOW(widget), std::max(event->width, min_width), std::max(event->height, min_height));
    }
    return FALSE;
}

// A window is mapped once its first document has committed, so that the
// engine's first frame already shows that document. Mapped at once, the view
// would first get the empty page's full-size frame; where the view paints on
// the CPU, this thread blends and draws it while the web process waits for
// the start page, which only this thread serves from the local scheme. A
// first load that fails, or a web process that ends before the commit, shows
// the window at once; the guard shows it should neither ever come.
constexpr guint first_show_guard_ms = 2000;

void stop_first_show(NativeWindow& native) {
    auto& first = native.first_show;
    for (gulong* handler : {&first.committed, &first.failed, &first.ended}) {
        if (*handler != 0) g_signal_handler_disconnect(native.web_view, *handler);
        *handler = 0;
    }
    if (first.guard != 0) g_source_remove(first.guard);
    first.guard = 0;
}

void show_first_time(NativeWindow& native) {
    stop_first_show(native);
    gtk_widget_show(native.window);
}

void show_when_first_committed(NativeWindow& native) {
    auto& first = native.first_show;
    first.committed = g_signal_connect(native.web_view, "load-changed",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                           if (event == WEBKIT_LOAD_COMMITTED) {
                                               show_first_time(*static_cast<NativeWindow*>(data));
                                           }
                                       }),
                                       &native);
    first.failed = g_signal_connect(native.web_view, "load-failed",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
                                        show_first_time(*static_cast<NativeWindow*>(data));
                                        return FALSE;  // the engine's own error page still follows
                                    }),
                                    &native);
    first.ended = g_signal_connect(native.web_view, "web-process-terminated",
                                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                                       show_first_time(*static_cast<NativeWindow*>(data));
                                   }),
                                   &native);
    first.guard = g_timeout_add(
        first_show_guard_ms,
        +[](gpointer data) {
            auto& shown = *static_cast<NativeWindow*>(data);
            shown.first_show.guard = 0;  // this source ends with the return
            show_first_time(shown);
            return G_SOURCE_REMOVE;
        },
        &native);
    gtk_widget_show(GTK_WIDGET(native.web_view));
}

}  // namespace

GtkBackend::GtkBackend() : gpu_(has_gpu_render_node()) {}

GtkBackend::~GtkBackend() {
    if (notifications_ready_) notify_uninit();
}

Result<int> GtkBackend::run_event_loop(const AppContext& context, std::function<void()> on_ready) {
    context_ = &context;
    // The desktop knows the program by its identifier: the window's class
    // and application id, the desktop entry, the notifications and the badge.
    const auto& id = context.config.app_identifier;
    g_set_prgname(id.c_str());
    if (context.config.product_name) g_set_application_name(context.config.product_name->c_str());
    // Without a GPU the web view paints on the CPU: GDK's GL and the engine's
    // compositing stay off (rendering.hpp says why), unless the user chose
    // otherwise. Set before GTK starts, while no other thread runs, and kept
    // for the web processes the engine starts later.
    if (!gpu_) environment_set_ = set_cpu_painting_environment();
    // The engine's first web process waits for the accessibility bus: asked
    // for now, it starts beside GTK's and the web view's own start.
    session_bus_ = wake_accessibility_bus();
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(Error{ErrorCode::event_loop, "cannot open the display"});
    }
    gdk_set_program_class(id.c_str());  // after start-up, which sets its own
    running_ = true;
    invoke_on_main([ready = std::move(on_ready)] { ready(); });
    gtk_main();
    running_ = false;
    return exit_code_;
}

void GtkBackend::exit_event_loop(int code) {
    exit_code_ = code;
    if (running_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::run_on_main(std::function<void()> work) { invoke_on_main(std::move(work)); }

WebKitWebContext* GtkBackend::web_context() {
    if (web_context_) return web_context_.get();
    const auto& id = context().config.app_identifier;
    const auto data = profile_folder(g_get_user_data_dir(), id);
    const auto cache = profile_folder(g_get_user_cache_dir(), id);
    GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    WebKitWebContext* ctx = web_context_.get();

    g_signal_connect(ctx, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                         const auto folder = extension_folder();
                         webkit_web_context_set_web_extensions_directory(c, folder.c_str());
                     }),
                     nullptr);

    const auto languages = gtk::preferred_ui_languages();
    if (!languages.empty()) {
        std::vector<const gchar*> list;
        for (const auto& tag : languages) list.push_back(tag.c_str());
        list.push_back(nullptr);
        webkit_web_context_set_preferred_languages(ctx, list.data());
    }

    register_local_scheme(ctx, *this);
    attach_downloads(ctx, *this);
    return ctx;
}

WebKitWebView* GtkBackend::make_web_view(const AppState& app, const std::vector<std::string>& init_scripts) {
    GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
    if (context().global_page_scripts) {
        for (auto script : *context().global_page_scripts) add_page_script(scripts.get(), script);
    }
    for (const auto& script : app.plugin_page_scripts) add_page_script(scripts.get(), script);
    for (const auto& script : init_scripts) add_page_script(scripts.get(), script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                              "user-content-manager", scripts.get(), nullptr));
    if (view) choose_rendering(view, gpu_);
    return view;
}

// The native window around a view: title, size, icon; it owns the view.
void GtkBackend::make_window(NativeWindow& native, const WindowOptions& options) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    native.window = window;
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(options.width), static_cast<int>(options.height));
    if (options.min_size) {
        native.min_size = {static_cast<int>(options.min_size->first), static_cast<int>(options.min_size->second)};
        GdkGeometry hints{};
        hints.min_width = native.min_size.first;
        hints.min_height = native.min_size.second;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        g_signal_connect(window, "configure-event", G_CALLBACK(keep_min_size), &native);
    }
    if (auto icon = window_icon(context())) gtk_window_set_icon(GTK_WINDOW(window), icon.get());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(native.web_view));
    g_signal_connect(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget* w, gpointer self) { static_cast<GtkBackend*>(self)->window_destroyed(w); }), this);
}

Result<void> GtkBackend::create_window(const std::shared_ptr<AppState>& app, WindowOptions options) {
    app_ = app;
    if (windows_.contains(options.label)) {
        return std::unexpected(
            Error{ErrorCode::window_label_already_exists, "a window labelled " + options.label + " exists"});
    }
    auto* view = make_web_view(*app, options.init_scripts);
    if (!view) return std::unexpected(Error{ErrorCode::webview_build, "the web view could not be created"});

    auto native = std::make_unique<NativeWindow>();
    native->label = options.label;
    native->web_view = view;
    native->on_download = std::move(options.on_download);
    attach_page_bridge(view, *this);
    attach_download_requests(view, *this);
    attach_new_windows(view, *this);

    // The first load starts the engine's web process; the native window is
    // made while that process starts, and shown when the document commits.
    const std::string address = options.url.kind == WebviewUrl::Kind::app
                                    ? std::string(local_scheme) + "://" + local_host + "/" + options.url.value
                                    : options.url.value;
    webkit_web_view_load_uri(view, address.c_str());
    make_window(*native, options);
    show_when_first_committed(*native);
    windows_.emplace(options.label, std::move(native));
    return {};
}

void GtkBackend::window_destroyed(GtkWidget* window) {
    std::erase_if(windows_, [&](const auto& entry) {
        if (entry.second->window != window) return false;
        stop_first_show(*entry.second);
        return true;
    });
    if (windows_.empty()) exit_event_loop(exit_code_);
}

NativeWindow* GtkBackend::window_of(WebKitWebView* view) {
    for (auto& [label, native] : windows_) {
        if (native->web_view == view) return native.get();
    }
    return nullptr;
}

NativeWindow* GtkBackend::window_named(const std::string& label) {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

Result<void> GtkBackend::eval(std::string_view label, std::string_view script) {
    const auto found = windows_.find(std::string(label));
    if (found == windows_.end())
        return std::unexpected(Error{ErrorCode::webview_not_found, "no window " + std::string(label)});
    webkit_web_view_evaluate_javascript(found->second->web_view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

// GTK and the web view hold nothing that outlives the process.
void GtkBackend::cleanup_before_exit() {}

}  // namespace tavro::runtime::gtk
