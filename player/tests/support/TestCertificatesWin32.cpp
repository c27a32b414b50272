#include "support/TlsTestServer.h"

#include <cstdlib>
#include <filesystem>

// No openssl under wine: ctest makes the certificates on the host beforehand
// (MakeTestCertificates.cmake) into PLAYER_TEST_CERTIFICATES, for the names
// the tests ask for; each is copied from there.
bool MakeTestCertificates(const std::string& folder, const std::string& name, const std::string&)
{
    const char* made = std::getenv("PLAYER_TEST_CERTIFICATES");
    if (!made)
        return false;
    std::error_code error;
    for (const std::string& file : {std::string("ca.pem"), name + ".pem", name + ".key"}) {
        std::filesystem::copy_file(std::filesystem::path(made) / file, std::filesystem::path(folder) / file,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            return false;
    }
    return true;
}
