#pragma once

// Placeholder until the access-control tables land.
namespace tavro::runtime::access {
struct AccessControlTables {};
class Authority {
public:
    Authority() = default;
    explicit Authority(AccessControlTables) {}
};
}  // namespace tavro::runtime::access
