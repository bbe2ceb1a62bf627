#pragma once

// The check of the server's certificate where the TLS library leaves it to
// the system and the system may not make it: on Windows, libcurl hands
// Schannel's verdict on, and Schannel implementations differ in how much of
// the chain and the name they check. The program therefore checks every
// connection itself, before a request is sent, against the system's
// certificate store. Elsewhere libcurl's TLS library checks both itself.

#include <expected>
#include <string_view>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::updater {

// Whether the certificate chain that a Schannel security context (a
// CtxtHandle) received leads to an authority of the system's store, is valid
// for servers now, and names the host. The error's kind is "Network".
Result<void> verify_server_certificate(const void* schannel_context, std::string_view host);

}  // namespace tavro::runtime::updater
