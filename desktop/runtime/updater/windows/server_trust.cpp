// The server's certificate checked by CryptoAPI: the chain that the server
// sent, built up to a root of the system's store, then judged by the SSL
// policy for a server of the host name.

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tavro/runtime/updater/server_trust.hpp"
#include "tavro/runtime/win32/wide_text.hpp"
#include "tavro/runtime/win32/windows_error.hpp"

namespace tavro::runtime::updater {
namespace {

// Deleters so that the leaf certificate and the chain are freed on every return.
struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// Every rejection is a network error naming the host.
Error untrusted(std::string_view host, std::string_view reason) {
    return Error{ErrorCode::network,
                 "the certificate of " + std::string(host) + " is not trusted: " + std::string(reason)};
}

// For example, 5 gives "0x00000005". That takes 11 bytes with the terminator, well within the
// buffer.
std::string hex(DWORD value) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(value));
    return number;
}

// Uses Windows' own text with the code, or only the code when Windows has no text.
std::string reason_of(DWORD code) {
    const std::string text = win32::system_message(code);
    return text.empty() ? "code " + hex(code) : text + " (code " + hex(code) + ")";
}

}  // namespace

Result<void> verify_server_certificate(const void* schannel_context, std::string_view host) {
    // The caller passes Schannel's CtxtHandle as an opaque pointer, and null means no TLS session.
    if (!schannel_context) return std::unexpected(untrusted(host, "the connection has no TLS session"));
    // QueryContextAttributesW takes a non-const handle.
    auto* context = const_cast<CtxtHandle*>(static_cast<const CtxtHandle*>(schannel_context));
    PCCERT_CONTEXT received = nullptr;
    if (const SECURITY_STATUS status = QueryContextAttributesW(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received);
        status != SEC_E_OK || !received) {
        return std::unexpected(untrusted(host, "the server sent no certificate"));
    }
    // The context returned for SECPKG_ATTR_REMOTE_CERT_CONTEXT must be freed by the caller, so it
    // gets an owner at once.
    const Certificate leaf(received);

    // The certificates that came with it help to build the chain; only the
    // system's roots end it.
    LPSTR server_usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    // AND matching with one identifier requires the chain to be valid for server authentication.
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = server_usage;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // The default chain engine is used, with the leaf's own store as the extra certificates.
    // Success here only means a chain was built; trust problems show in TrustStatus, which is
    // checked below.
    if (!CertGetCertificateChain(nullptr, leaf.get(), nullptr, leaf->hCertStore, &chain_para, 0, nullptr, &built)) {
        return std::unexpected(untrusted(host, "no chain could be built: " + reason_of(GetLastError())));
    }
    const Chain chain(built);

    // ssl_para points into server_name, so server_name must live until the policy call returns.
    std::wstring server_name = win32::utf16(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
    ssl_para.cbSize = sizeof ssl_para;
    ssl_para.dwAuthType = AUTHTYPE_SERVER;
    ssl_para.pwszServerName = server_name.data();
    CERT_CHAIN_POLICY_PARA policy_para{};
    policy_para.cbSize = sizeof policy_para;
    policy_para.pvExtraPolicyPara = &ssl_para;
    CERT_CHAIN_POLICY_STATUS policy_status{};
    policy_status.cbSize = sizeof policy_status;
    // FALSE means the policy could not be applied at all. Its verdict on the chain comes in
    // policy_status.dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy_para, &policy_status)) {
        return std::unexpected(untrusted(host, "the chain could not be judged: " + reason_of(GetLastError())));
    }
    // A nonzero value, such as a name that does not match the host, rejects the certificate with
    // Windows' text for that value.
    if (policy_status.dwError != 0) return std::unexpected(untrusted(host, reason_of(policy_status.dwError)));
    // What the policy may let pass, the chain itself must not show either.
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
        // TrustStatus.dwErrorStatus holds bit flags, so it is shown in hex.
        return std::unexpected(
            untrusted(host, "its chain has the trust errors " + hex(chain->TrustStatus.dwErrorStatus)));
    }
    return {};
}

}  // namespace tavro::runtime::updater
