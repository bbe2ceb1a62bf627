#pragma once

#include <cstddef>

// The messages between the web process extension and the program.
namespace tavro::runtime::gtk::bridge_protocol {

// A page command: (serialized security origin of the calling document, whether
// its frame is the main frame, JSON payload).
inline constexpr char invoke_name[] = "tavro-invoke";
// Its answer: (ok, JSON value or error text).
inline constexpr char reply_name[] = "tavro-reply";
// Payloads beyond this are refused at the page.
inline constexpr std::size_t max_payload = 16 * 1024 * 1024;

}  // namespace tavro::runtime::gtk::bridge_protocol
