#include "tavro/runtime/error.hpp"

#include <nlohmann/json.hpp>

namespace tavro::runtime {

std::string Error::debug() const {
    return kind + "(" + nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace tavro::runtime
