#pragma once

#include <cstddef>

// The messages between the web process extension and the program.
namespace tavro::runtime::gtk::bridge_protocol {

// A page command: (serialized security origin of the calling document, whether
// its frame is the main frame, JSON payload).
inline constexpr char invoke_name[] = "tavro-invoke";
// Its answer: (ok, JSON value or error text).
inline constexpr char reply_name[] = "tavro-reply";
// A download that the main frame's document asks for: (serialized security
// origin of the document, whether its frame is the main frame, address). The
// address is of the document's own origin, or a blob of it. Answered once the
// download has ended: (whether the web view read the address as far as naming
// the file).
inline constexpr char download_name[] = "tavro-download";
// Payloads beyond this are refused at the page.
inline constexpr std::size_t max_payload = 16 * 1024 * 1024;

}  // namespace tavro::runtime::gtk::bridge_protocol
