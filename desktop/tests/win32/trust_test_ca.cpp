// Adds a test certificate authority (a PEM file) to the machine's "Root"
// store of the Wine prefix, which is what Schannel trusts. It refuses to run
// outside the scratch prefix of scripts/test-windows.

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Deleter for unique_ptr, closing the store without flags.
struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};

// Two calls: the first, with a null buffer, asks for the size; the second fills the buffer and may
// lower size, hence the resize. Any failure gives an empty result, which wmain reports as no
// certificate.
std::vector<BYTE> der_of(const std::string& pem) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The guard keeps the tool from changing a trust store outside the scratch prefix.
    if (_wgetenv(L"TAVRO_WINE_SCRATCH_PREFIX") == nullptr) {
        std::fputs("trust_test_ca: only for the scratch Wine prefix of scripts/test-windows\n", stderr);
        return 2;
    }
    if (argc != 2) {
        std::fputs("usage: trust_test_ca CA.pem\n", stderr);
        return 2;
    }
    // A missing or unreadable file gives an empty text, which then fails as "no certificate".
    std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto der = der_of(pem);
    if (der.empty()) {
        std::fputs("trust_test_ca: no certificate in the file\n", stderr);
        return 1;
    }
    // Opens the local machine's Root store through the system store provider.
    const std::unique_ptr<void, StoreClose> store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
    // REPLACE_EXISTING makes a second run with the same authority succeed. On failure the Windows
    // error code is printed.
    if (!store ||
        !CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        std::fprintf(stderr, "trust_test_ca: the certificate could not be added (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
