/*
 * Runs python3's HTTPS file server as a child process and reads the port it prints through a pipe;
 * certificates come from openssl commands run through the shell.
 */
#include "support/TlsTestServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// Binds port 0, wraps the socket in TLS and prints the chosen port on one flushed line before
// serving, which is the line the constructor waits for.
constexpr const char* ServerScript = R"(
import http.server, ssl, sys, os
os.chdir(sys.argv[1])
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Quiet)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TlsTestServer::TlsTestServer(const std::string& folder, const std::string& certificate, const std::string& key)
{
    int output[2];
    if (::pipe(output) != 0)
        return;
    // If fork fails m_Child is -1: the parent still closes the write end, the read sees end of
    // file and the port stays 0.
    m_Child = ::fork();
    if (m_Child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execlp("python3", "python3", "-c", ServerScript, folder.c_str(), certificate.c_str(), key.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string line;
    pollfd waiting{output[0], POLLIN, 0};
    // Reads until a newline arrives, waiting at most 10 seconds for each piece.
    while (line.find('\n') == std::string::npos && ::poll(&waiting, 1, 10000) > 0) {
        char buffer[32];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
    }
    ::close(output[0]);
    // atoi stops at the newline: "43817\n" gives 43817, and empty output gives 0.
    m_Port = static_cast<uint16_t>(std::atoi(line.c_str()));
}

TlsTestServer::~TlsTestServer()
{
    if (m_Child > 0) {
        ::kill(m_Child, SIGKILL);
        ::waitpid(m_Child, nullptr, 0);
    }
}

bool MakeTestCertificates(const std::string& folder, const std::string& name, const std::string& subjectAltName)
{
    const std::string at = "cd '" + folder + "' && ";
    const std::string ecKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // An existing ca.pem is reused, so several names in one folder are signed by the same
    // authority.
    if (!std::ifstream(folder + "/ca.pem") &&
        !Run(at + "openssl req -x509" + ecKey + " -keyout ca.key -out ca.pem -days 2 -subj /CN=PlayerTestCA"))
        return false;
    // The extension file gives the server certificate its subjectAltName and marks it as no
    // authority.
    std::ofstream(folder + "/" + name + ".ext") << "subjectAltName=" << subjectAltName
                                                << "\nbasicConstraints=CA:FALSE\n";
    return Run(at + "openssl req" + ecKey + " -keyout " + name + ".key -out " + name + ".csr -subj /CN=" + name) &&
           Run(at + "openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " + name +
               ".pem -days 2 -extfile " + name + ".ext");
}
