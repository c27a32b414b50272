#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// python3's http.server over TLS on 127.0.0.1, serving one folder with a
// certificate made for the test. POSIX only.
class TlsTestServer {
public:
    // Serves `folder` with the PEM certificate chain and key given.
    TlsTestServer(const std::string& folder, const std::string& certificate, const std::string& key);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // 0 when the server did not start.
    uint16_t Port() const { return m_Port; }

private:
    pid_t m_Child = -1;
    uint16_t m_Port = 0;
};

// Makes a test certificate authority "ca.pem" in `folder`, and a server
// certificate "<name>.pem" with key "<name>.key" that it signed for
// `subjectAltName` (e.g. "IP:127.0.0.1"). False when openssl is missing or fails.
bool MakeTestCertificates(const std::string& folder, const std::string& name, const std::string& subjectAltName);
