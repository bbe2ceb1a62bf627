#pragma once

// The address scope of the external opener: which addresses it may open.

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavro::runtime::access {

// Decides an address by scope values of the form {"url": "<pattern>"}, '*'
// standing for any run of characters: refused when a deny value matches the
// whole address, else opened when an allow value does. A call that asks for a
// particular program to open the address with is refused: no value names one.
[[nodiscard]] bool url_scope_admits(std::span<const nlohmann::json> allow, std::span<const nlohmann::json> deny,
                                    std::string_view url, bool names_program);

}  // namespace tavro::runtime::access
