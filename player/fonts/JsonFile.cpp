/*
 * Reads a JSON file and gives typed, checked access to its members, logging one warning per
 * refusal. ReadJsonFile loads the bytes and parses them without exceptions. JsonChecker's Object,
 * Array, String, Number and Integer all go through Member. Member checks that the parent is an
 * object, that the member exists and that its type matches, and it builds the quoted path used in
 * each message.
 */
#include "fonts/JsonFile.h"

#include "logging/Log.h"

#include <velmor/FileReaders.h>

#include <cmath>
#include <vector>

namespace fonts {
namespace {

// The JSON library's names for the kinds of value.
const char* KindName(const nlohmann::json& value)
{
    // Every numeric kind, whether signed, unsigned or floating, falls through to the default and
    // reads as number.
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::object:
        return "object";
    case nlohmann::json::value_t::array:
        return "array";
    case nlohmann::json::value_t::string:
        return "string";
    case nlohmann::json::value_t::boolean:
        return "boolean";
    case nlohmann::json::value_t::binary:
        return "binary";
    case nlohmann::json::value_t::discarded:
        return "discarded";
    default:
        return "number";
    }
}

} // namespace

bool ReadJsonFile(velmor::IFileSystemReader& reader, const char* path, nlohmann::json& document)
{
    velmor::ISyncStreamReader* file = reader.OpenFile(path);
    if (!file)
        return false;
    // A size of zero makes an empty buffer, which is refused below just like a short read.
    std::vector<char> bytes(file->GetSize());
    const size_t read = file->Read(0, bytes.data(), bytes.size());
    file->Close();
    if (read != bytes.size() || bytes.empty())
        return false;
    // With exceptions off, bad input yields a discarded value and the function still returns true;
    // callers test is_discarded().
    document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return true;
}

const nlohmann::json* JsonChecker::Member(const nlohmann::json& parent, const char* name, const std::string& where,
                                          const char* expected, bool (nlohmann::json::*test)() const noexcept)
{
    // Builds the path used in messages. With where "glyphs"[3] and name unicode it reads
    // "glyphs"[3]."unicode", quotes included; an empty where gives just the quoted name.
    const std::string member = where.empty() ? std::string("\"") + name + "\"" : where + ".\"" + name + "\"";
    if (!parent.is_object()) {
        // An empty where means the parent is the document root.
        LogWarning(m_File, ": ", where.empty() ? std::string("the document") : where, " is not an object");
        return nullptr;
    }
    if (!parent.contains(name)) {
        LogWarning(m_File, ": ", member, " is missing");
        return nullptr;
    }
    const nlohmann::json& value = parent.at(name);
    // test is one of the JSON type's is_ predicates, called through a member pointer.
    if (!(value.*test)()) {
        LogWarning(m_File, ": ", member, " must be ", expected, ", but is ", KindName(value));
        return nullptr;
    }
    return &value;
}

const nlohmann::json* JsonChecker::Object(const nlohmann::json& parent, const char* name, const std::string& where)
{
    return Member(parent, name, where, "object", &nlohmann::json::is_object);
}

const nlohmann::json* JsonChecker::Array(const nlohmann::json& parent, const char* name, const std::string& where)
{
    return Member(parent, name, where, "array", &nlohmann::json::is_array);
}

bool JsonChecker::String(const nlohmann::json& parent, const char* name, const std::string& where, std::string& out)
{
    const nlohmann::json* value = Member(parent, name, where, "string", &nlohmann::json::is_string);
    if (value)
        out = value->get<std::string>();
    return value != nullptr;
}

bool JsonChecker::Number(const nlohmann::json& parent, const char* name, const std::string& where, double& out)
{
    const nlohmann::json* value = Member(parent, name, where, "number", &nlohmann::json::is_number);
    if (!value)
        return false;
    // Integers also convert to double here, so any JSON number is accepted.
    out = value->get<double>();
    // Refuses infinities, NaN and magnitudes above 1.0e9 before any caller scales or casts the
    // value.
    if (!std::isfinite(out) || std::fabs(out) > 1.0e9) {
        OutOfRange(where, name);
        return false;
    }
    return true;
}

bool JsonChecker::Integer(const nlohmann::json& parent, const char* name, const std::string& where, int64_t& out)
{
    const nlohmann::json* value = Member(parent, name, where, "integer", &nlohmann::json::is_number_integer);
    if (!value)
        return false;
    // is_number_integer also accepts unsigned values. Those above INT64_MAX, such as 2^63, would
    // not fit the int64_t read below, so they are refused.
    if (value->is_number_unsigned() && value->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        OutOfRange(where, name);
        return false;
    }
    out = value->get<int64_t>();
    return true;
}

void JsonChecker::OutOfRange(const std::string& where, const char* member)
{
    // With an empty where, the message names only the quoted member.
    LogWarning(m_File, ": ", where.empty() ? std::string() : where + ".", "\"", member, "\" is out of range");
}

} // namespace fonts
