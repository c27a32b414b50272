#pragma once

#include <string>

namespace websockets {

// The certificate authorities of the Windows "ROOT" store as one PEM text,
// for a TLS library that cannot read the store itself. Certificates that
// library cannot parse are left out (one would fail the whole text); empty
// when the store cannot be opened.
std::string WindowsRootCertificatesPem();

} // namespace websockets
