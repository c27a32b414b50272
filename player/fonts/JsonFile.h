#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace velmor {
class IFileSystemReader;
}

namespace fonts {

// Reads a whole file through the reader and parses it without exceptions.
// False when the file is missing or empty; a document that is not JSON comes
// back discarded (is_discarded()).
bool ReadJsonFile(velmor::IFileSystemReader& reader, const char* path, nlohmann::json& document);

// Reads each member as it must be, or says which one is not: a member that is
// missing or of another type logs one level-3 line naming the file and the
// member, and the caller skips what holds it.
class JsonChecker {
public:
    explicit JsonChecker(std::string file)
        : m_File(std::move(file))
    {
    }

    const nlohmann::json* Object(const nlohmann::json& parent, const char* name, const std::string& where);
    const nlohmann::json* Array(const nlohmann::json& parent, const char* name, const std::string& where);
    bool String(const nlohmann::json& parent, const char* name, const std::string& where, std::string& out);
    bool Number(const nlohmann::json& parent, const char* name, const std::string& where, double& out);
    bool Integer(const nlohmann::json& parent, const char* name, const std::string& where, int64_t& out);
    // Logs that `member` of `where` is out of range.
    void OutOfRange(const std::string& where, const char* member);

private:
    const nlohmann::json* Member(const nlohmann::json& parent, const char* name, const std::string& where,
                                 const char* expected, bool (nlohmann::json::*test)() const noexcept);

    std::string m_File;
};

} // namespace fonts
