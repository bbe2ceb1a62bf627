#pragma once

// The self-update plug-in: what the program's update service calls.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/error.hpp"
#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime::updater {

inline constexpr char plugin_name[] = "updater";

// The page commands of the plug-in's namespace, its default permission set in
// order. It carries out none of them: only the program's update service uses
// the plug-in.
inline constexpr std::array<std::string_view, 4> command_names = {"check", "download", "install",
                                                                  "download_and_install"};
inline constexpr commands::Family page_commands{plugin_name, plugin_name, command_names, {}};

class UpdaterEngine;

// An offered update, as a check found it.
class Update {
public:
    std::string version;  // the offered version, printed again as a semantic version
    std::string current_version;
    std::string download_url;
    std::string signature;  // base64 of the minisign signature file
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;

    using OnChunk = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
    using OnFinish = std::function<void()>;

    // Downloads, verifies, writes and starts the installer; the process then
    // ends with exit code 0. Comes back with a failure, or with success when
    // the installation returned without ending the process.
    Result<void> download_and_install(const OnChunk& on_chunk, const OnFinish& on_finish) const;

    std::shared_ptr<UpdaterEngine> engine;  // the updater that found it
};

// What an updater does. The real one speaks to the update endpoint; tests
// register a plug-in of their own under the same name.
class UpdaterEngine {
public:
    virtual ~UpdaterEngine() = default;
    virtual Result<std::optional<Update>> check() = 0;
    virtual Result<void> download_and_install(const Update& update, const Update::OnChunk& on_chunk,
                                              const Update::OnFinish& on_finish) = 0;
};

class Updater {
public:
    explicit Updater(std::shared_ptr<UpdaterEngine> engine) : engine_(std::move(engine)) {}
    Result<std::optional<Update>> check() const;

private:
    std::shared_ptr<UpdaterEngine> engine_;
};

// The plug-in's state in the application: hands out a fresh updater per call.
class UpdaterService : public PluginService {
public:
    virtual Result<Updater> make_updater(const AppHandle& app) = 0;
};

// Gets an updater from the application handle (fails when the plug-in is
// missing or its endpoint list is empty).
Result<Updater> updater(const AppHandle& app);

// The plug-in's builder; every setting stays at its default.
class PluginBuilder {
public:
    Plugin build() const;
};

}  // namespace tavro::runtime::updater
