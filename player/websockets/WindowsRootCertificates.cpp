/*
 * Gathers the Windows "ROOT" store into one PEM text. Each X.509 certificate that mbedtls can
 * parse from DER is added as base64 with header lines.
 */
#include "websockets/WindowsRootCertificates.h"

#include <mbedtls/x509_crt.h>

#include <windows.h>
#include <wincrypt.h>

namespace websockets {
namespace {

// Parses the DER bytes into a throwaway mbedtls chain, which is freed either way; only a zero
// result counts as accepted.
bool TlsLibraryAccepts(const CERT_CONTEXT& certificate)
{
    mbedtls_x509_crt parsed;
    mbedtls_x509_crt_init(&parsed);
    const bool accepted = mbedtls_x509_crt_parse_der(&parsed, certificate.pbCertEncoded, certificate.cbCertEncoded) == 0;
    mbedtls_x509_crt_free(&parsed);
    return accepted;
}

std::string ToPem(const CERT_CONTEXT& certificate)
{
    DWORD length = 0;
    // The first call, with no buffer, asks for the size needed; a failure or zero size gives an
    // empty string, so the certificate adds nothing.
    if (!::CryptBinaryToStringA(certificate.pbCertEncoded, certificate.cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                                nullptr, &length) ||
        length == 0)
        return {};
    std::string pem(length, '\0');
    if (!::CryptBinaryToStringA(certificate.pbCertEncoded, certificate.cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                                pem.data(), &length))
        return {};
    // The length written leaves the terminating null out.
    pem.resize(length);
    return pem;
}

} // namespace

std::string WindowsRootCertificatesPem()
{
    HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return {};
    std::string pem;
    // Each enumerate call is handed the previous context, which it frees; the loop ends when it
    // returns null.
    for (PCCERT_CONTEXT certificate = ::CertEnumCertificatesInStore(store, nullptr); certificate;
         certificate = ::CertEnumCertificatesInStore(store, certificate)) {
        if ((certificate->dwCertEncodingType & X509_ASN_ENCODING) && TlsLibraryAccepts(*certificate))
            pem += ToPem(*certificate);
    }
    ::CertCloseStore(store, 0);
    // Empty also when no certificate passed both checks.
    return pem;
}

} // namespace websockets
