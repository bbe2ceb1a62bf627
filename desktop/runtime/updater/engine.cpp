/*
 * Checks HTTP endpoints for a newer release, then downloads, verifies and starts its installer.
 * HttpEngine::check fetches the first usable manifest, picks the release for this build target and
 * wraps it in an Update that holds a shared pointer back to the engine. download_and_install
 * streams the installer into a temporary folder through ProgressSink, checks its minisign
 * signature, prepares the installer and starts it, and the process exits once the start succeeds.
 * Any InstallSystem hook left empty is filled in from the app's backend, so callers may supply
 * their own hooks.
 */
#include "tavro/runtime/updater/engine.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "tavro/runtime/updater/endpoint_url.hpp"
#include "tavro/runtime/updater/installer_files.hpp"
#include "tavro/runtime/updater/manifest.hpp"
#include "tavro/runtime/updater/minisign.hpp"
#include "tavro/runtime/updater/release_choice.hpp"
#include "tavro/runtime/updater/status_reason.hpp"
#include "tavro/runtime/updater/utf8_path.hpp"

namespace tavro::runtime::updater {
namespace {

// Returns SYSTEMROOT, or nothing when it is unset. On Windows the value is read as UTF-16 and
// converted to UTF-8, so non-ASCII paths are not lost.
std::optional<std::string> system_root_variable() {
#ifdef _WIN32
    // As UTF-8, from the variable's own UTF-16 text.
    const wchar_t* value = _wgetenv(L"SYSTEMROOT");
    if (!value) return std::nullopt;
    return path_to_utf8(std::filesystem::path(value));
#else
    const char* value = std::getenv("SYSTEMROOT");
    if (!value) return std::nullopt;
    return std::string(value);
#endif
}

// Only 2xx statuses count as success. fetch_manifest handles 204 before it gets here.
bool is_success(long status) { return status >= 200 && status < 300; }

// The name of the installer while it is downloaded and not yet verified.
constexpr char download_file_name[] = "download.part";

// Passes the body on to the download and tells the caller's progress callback.
class ProgressSink final : public BodySink {
public:
    ProgressSink(InstallerDownload& download, const Update::OnChunk& on_chunk)
        : download_(download), on_chunk_(on_chunk) {}

    // Stores the announced length so that each progress call can report it. Whether the body is
    // wanted is left to the download to decide.
    Result<bool> begin(long status, std::optional<std::uint64_t> content_length) override {
        content_length_ = content_length;
        return download_.begin(status, content_length);
    }

    Result<void> write(std::span<const std::uint8_t> piece) override {
        if (auto written = download_.write(piece); !written) return written;
        // Progress is reported only for a piece that was written successfully.
        if (on_chunk_) on_chunk_(piece.size(), content_length_);
        return {};
    }

private:
    InstallerDownload& download_;
    // This is a reference, so the callback must outlive the sink. Both live only for the duration
    // of fetch_installer's call.
    const Update::OnChunk& on_chunk_;
    std::optional<std::uint64_t> content_length_;
};

// make_update calls shared_from_this, which requires the engine to be owned by a shared_ptr, as
// make_http_engine ensures.
class HttpEngine final : public UpdaterEngine, public std::enable_shared_from_this<HttpEngine> {
public:
    HttpEngine(AppHandle app, EngineConfig config, InstallSystem system)
        : app_(std::move(app)), config_(std::move(config)), system_(std::move(system)) {
        // The platform lives as long as the application that the engine holds.
        const Backend& platform = app_.backend();
        // These lambdas capture the backend by reference and rely on the application held in app_
        // to keep it alive.
        if (!system_.temp_dir) system_.temp_dir = [&platform] { return platform.temp_dir(); };
        if (!system_.process_arguments)
            system_.process_arguments = [&platform] { return platform.process_arguments(); };
        if (!system_.system_root) system_.system_root = system_root_variable;
        if (!system_.start_installer) {
            system_.start_installer = [&platform](const std::filesystem::path& file, const std::string& parameters) {
                return platform.start_installer(file, parameters);
            };
        }
    }

    Result<std::optional<Update>> check() override {
        auto manifest = fetch_manifest();
        if (!manifest) return std::unexpected(manifest.error());
        // An endpoint that answered 204 means there is no update.
        if (!*manifest) return std::nullopt;
        auto target = choose_release(**manifest, config_.current_version, config_.target);
        if (!target) return std::unexpected(target.error());
        // Having no release for this target also means no update, not an error.
        if (!*target) return std::nullopt;
        return make_update(std::move(**manifest), std::move(**target));
    }

    Result<void> download_and_install(const Update& update, const Update::OnChunk& on_chunk,
                                      const Update::OnFinish& on_finish) override {
        const auto root = system_.temp_dir();
        if (!root) return std::unexpected(root.error());
        auto folder = create_update_folder(*root, config_.app_name, update.version);
        if (!folder) return std::unexpected(folder.error());
        // Removes the update folder on every return path, unless keep is called.
        FolderRemoval removal(*folder);
        auto download = InstallerDownload::create(*folder / download_file_name);
        if (!download) return std::unexpected(download.error());
        // on_finish runs once the whole body has arrived, before the signature check.
        if (auto fetched = fetch_installer(update, *download, on_chunk); !fetched) return fetched;
        if (on_finish) on_finish();
        // The file is checked against the configured public key and the signature before it is
        // prepared or started.
        if (auto verified = minisign::verify_update_file(download->file(), download->digest(), config_.pubkey,
                                                         update.signature, update.version);
            !verified) {
            return verified;
        }
        auto prepared = prepare_installer(download->file(), *root, config_.app_name, update.version);
        if (!prepared) return std::unexpected(prepared.error());
        // If prepare_installer left the installer inside the download folder, that folder must
        // survive the return so the installer can run.
        if (prepared->folder == *folder) removal.keep();
        return start(*prepared);
    }

private:
    std::vector<Header> headers_with(std::string_view accept) const {
        auto headers = config_.headers;
        // Header names are compared ignoring ASCII case, so a configured "accept" header takes the
        // place of the default one.
        if (!has_header(headers, "Accept")) headers.push_back({"Accept", std::string(accept)});
        if (!has_header(headers, "User-Agent")) headers.push_back({"User-Agent", user_agent});
        return headers;
    }

    PlaceholderValues placeholder_values() const {
        return {config_.current_version.to_string(), std::string(config_.target.os), std::string(config_.target.arch),
                std::string(config_.target.installer_kind.value_or("unknown"))};
    }

    // The first manifest an endpoint yields; none when an endpoint answers 204.
    Result<std::optional<Manifest>> fetch_manifest() const {
        const auto headers = headers_with("application/json");
        std::optional<Error> last_error;
        // Endpoints are tried in order. An address that fails to parse ends the search at once.
        // Transport errors and bad manifests are remembered before the next endpoint is tried. A
        // non-2xx status other than 204 is skipped without being recorded.
        for (const auto& endpoint : config_.endpoints) {
            auto url = parse_url(fill_placeholders(endpoint, placeholder_values()));
            if (!url) return std::unexpected(url.error());
            auto response = http_get(url->text, headers, check_options());
            if (!response) {
                last_error = response.error();
                continue;
            }
            if (response->status == 204) return std::nullopt;
            if (!is_success(response->status)) continue;
            auto manifest = read_response(*response);
            if (manifest) return std::optional<Manifest>(std::move(*manifest));
            last_error = manifest.error();
        }
        // The last recorded error is returned. If every endpoint only answered with non-2xx
        // statuses, the result is release_not_found.
        if (last_error) return std::unexpected(*last_error);
        return std::unexpected(Error{ErrorCode::release_not_found, "no endpoint offered a valid release manifest"});
    }

    static Result<Manifest> read_response(const Response& response) {
        // Parsing without exceptions turns a malformed body into a discarded value instead of a
        // throw.
        const auto json = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
        if (json.is_discarded())
            return std::unexpected(Error{ErrorCode::invalid_manifest, "the release manifest is not JSON"});
        return read_manifest(json);
    }

    Update make_update(Manifest manifest, ReleaseTarget target) {
        Update update;
        update.version = manifest.version.to_string();
        update.current_version = config_.current_version.to_string();
        update.download_url = std::move(target.url);
        update.signature = std::move(target.signature);
        update.notes = std::move(manifest.notes);
        update.pub_date = std::move(manifest.pub_date);
        update.engine = shared_from_this();
        return update;
    }

    // The installer's body into the download, within the download's limits.
    Result<void> fetch_installer(const Update& update, InstallerDownload& download,
                                 const Update::OnChunk& on_chunk) const {
        ProgressSink sink(download, on_chunk);
        // http_get returns the status even when the download declined the body, so the status is
        // checked here.
        auto status = http_get(update.download_url, headers_with("application/octet-stream"), download_options(), sink);
        if (!status) return std::unexpected(status.error());
        if (!is_success(*status)) {
            return std::unexpected(
                Error{ErrorCode::network, "Download request failed with status: " + status_text(*status)});
        }
        return download.finish();
    }

    ClientOptions check_options() const {
        ClientOptions options = config_.client;
        // Checks get a total time limit and the manifest size cap. download_options gives
        // downloads a minimum rate and the installer size cap instead.
        options.limits.total_limit = config_.check_time_limit;
        options.max_body_size = config_.max_manifest_size;
        return options;
    }

    ClientOptions download_options() const {
        ClientOptions options = config_.client;
        options.limits.minimum_rate = config_.download_minimum_rate;
        options.max_body_size = config_.max_installer_size;
        return options;
    }

    Result<void> start(const PreparedInstaller& installer) const {
        const auto arguments = system_.process_arguments();
        const std::span<const std::string> current =
            arguments.empty() ? std::span<const std::string>{} : std::span(arguments).subspan(1);
        const auto system_root = system_.system_root();
        const auto command = installer_command(installer.kind, installer.file, config_.install_mode, current,
                                               config_.installer_arguments, system_root);
        // The app is cleaned up before the installer starts, because a successful start never
        // returns.
        app_.cleanup_before_exit();
        if (auto started = system_.start_installer(command.file, command.parameters); !started) {
            std::error_code ignored;
            // If the installer could not be started, its folder is removed, errors are ignored,
            // and the failure is returned.
            std::filesystem::remove_all(installer.folder, ignored);
            return started;
        }
        // The installer replaces this program: end at once.
        std::fflush(nullptr);
        // _Exit skips destructors and atexit handlers, so every C stdio stream is flushed first.
        std::_Exit(0);
    }

    AppHandle app_;
    EngineConfig config_;
    InstallSystem system_;
};

}  // namespace

// Only the endpoints, key, version, name and target are set. Every other setting keeps
// EngineConfig's default.
EngineConfig plugin_engine_config(const std::vector<std::string>& endpoints, const std::string& pubkey,
                                  const PackageMeta& package, const BuildTarget& target) {
    EngineConfig config;
    config.endpoints = endpoints;
    config.pubkey = pubkey;
    config.current_version = package.version;
    config.app_name = package.name;
    config.target = target;
    return config;
}

std::shared_ptr<UpdaterEngine> make_http_engine(AppHandle app, EngineConfig config, InstallSystem system) {
    return std::make_shared<HttpEngine>(std::move(app), std::move(config), std::move(system));
}

}  // namespace tavro::runtime::updater
