#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/access/authority.hpp"
#include "tavro/runtime/semver.hpp"

namespace tavro::runtime {

class App;

// A window the runtime would create by itself; the program lists none.
struct WindowConfig {
    std::string label;
};

// The built-in configuration record.
struct BuiltInConfig {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string app_identifier;
    std::filesystem::path frontend_dir;
    std::vector<std::string> bundle_icons;
    std::vector<WindowConfig> windows;
    bool global_page_bridge = false;
    std::optional<std::string> content_security_policy;
    std::map<std::string, nlohmann::json> plugin_settings;
};

struct PackageMeta {
    std::string name;
    semver::Version version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

struct IconImage {
    std::vector<std::uint8_t> rgba;  // red, green, blue, alpha; rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A content-security-policy hash source of a page script or style.
struct HashSource {
    enum class Kind { script, style };
    Kind kind = Kind::script;
    std::string_view value;  // 'sha256-<base64>'

    friend bool operator==(const HashSource&, const HashSource&) = default;
};

// The table of operations through which the runtime reads the embedded files.
struct AssetOps {
    void (*prepare)(const void* store, App& app);
    std::optional<std::vector<std::uint8_t>> (*lookup)(const void* store, std::string_view key);
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> (*iterate)(const void* store);
    std::vector<HashSource> (*page_hashes)(const void* store, std::string_view page_key);
};

// An asset store in a heap allocation of its own, with its operations.
class Assets {
public:
    template <class Store>
    static Assets boxed(Store store, const AssetOps& ops) {
        return Assets(std::make_shared<const Store>(std::move(store)), ops);
    }

    void prepare(App& app) const { ops_->prepare(store_.get(), app); }
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const {
        return ops_->lookup(store_.get(), key);
    }
    [[nodiscard]] auto iterate() const { return ops_->iterate(store_.get()); }
    [[nodiscard]] std::vector<HashSource> page_hashes(std::string_view key) const {
        return ops_->page_hashes(store_.get(), key);
    }

private:
    Assets(std::shared_ptr<const void> store, const AssetOps& ops) : store_(std::move(store)), ops_(&ops) {}
    std::shared_ptr<const void> store_;
    const AssetOps* ops_;
};

// Everything fixed at build time that the program hands to the runtime.
struct AppContext {
    BuiltInConfig config;
    PackageMeta package;
    std::optional<std::vector<std::uint8_t>> icon_bytes;
    std::optional<IconImage> default_window_icon;
    access::Authority access_control;
    Assets assets;
    std::optional<std::vector<std::string_view>> global_page_scripts;
};

}  // namespace tavro::runtime
