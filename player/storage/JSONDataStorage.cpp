/*
 * Keeps named storages of string keys and string values in memory, loaded from one JSON file when
 * constructed and written back to it when destroyed. A file that exists but cannot be read turns
 * off the write-back for the run. A file that reads but is not an object of objects of strings is
 * moved aside as ".bad", and the run starts empty. Requests are answered at once from memory.
 */
#include "storage/JSONDataStorage.h"

#include "logging/Log.h"
#include "resources/ReadFile.h"
#include "storage/ReplaceFile.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <iterator>

namespace velmor::datastorage {
namespace {

using Json = nlohmann::json;

// One wrong member refuses the whole document: {"a":{"k":"v"}} passes, but {"a":{"k":1}} does not.
bool HasStorageShape(const Json& document)
{
    if (!document.is_object())
        return false;
    for (const auto& storage : document.items()) {
        if (!storage.value().is_object())
            return false;
        for (const auto& entry : storage.value().items()) {
            if (!entry.value().is_string())
                return false;
        }
    }
    return true;
}

void Answer(IDataStorageResponse& response, const std::string& bytes)
{
    void* buffer = response.GetSpace(bytes.size());
    // Getting no space for a value that needs some is answered as a failure, the same Finish(true)
    // that a missing key gets. An empty value needs no copy.
    if (!buffer && !bytes.empty()) {
        response.Finish(true);
        return;
    }
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    response.Finish(false);
}

bool ReadWhole(const resources::ReadFile& file, std::string& text)
{
    text.resize(static_cast<size_t>(file.Size()));
    return file.ReadAt(0, text.data(), text.size());
}

} // namespace

JSONDataStorage::JSONDataStorage(std::string path)
    : m_Path(std::move(path))
{
    Load();
}

void JSONDataStorage::Load()
{
    std::string text;
    {
        const resources::ReadFile file(m_Path.c_str());
        // No open file and no existing path means a first run: the storages start empty and are
        // still written at the end.
        if (!file.IsOpen() && !storage::PathExists(m_Path))
            return;
        if (!file.IsOpen() || file.Size() >= MaxFileSize || !ReadWhole(file, text)) {
            // Writing at exit would replace what could not be read.
            m_WriteBack = false;
            LogWarning(m_Path, " could not be read; the storages start empty and are not written back in this run");
            return;
        }
    } // closed before it may be renamed
    // Parsing without exceptions marks bad text as discarded instead of throwing.
    const Json document = Json::parse(text, nullptr, false);
    if (!document.is_discarded() && HasStorageShape(document)) {
        for (const auto& storage : document.items()) {
            // Taking the storage by operator[] keeps storages that hold no entries.
            Storage& target = m_Storages[storage.key()];
            for (const auto& entry : storage.value().items())
                target.emplace(entry.key(), entry.value().get<std::string>());
        }
        return;
    }
    // Kept, so that whatever it held can still be recovered by hand; the
    // file written at the end of this run would replace it.
    const std::string kept = m_Path + ".bad";
    if (storage::MoveFileReplacing(m_Path, kept))
        LogWarning(m_Path, " is not valid local storage; it is kept as ", kept, " and the storages start empty");
    else
        LogWarning(m_Path, " is not valid local storage and could not be kept as ", kept);
}

JSONDataStorage::~JSONDataStorage()
{
    if (m_WriteBack && !storage::ReplaceFileContents(m_Path, Serialize()))
        LogError("Unable to write the local storage to ", m_Path, "; this run's changes are lost");
}

std::string JSONDataStorage::Serialize() const
{
    // The document's objects keep their members ordered by name bytes.
    Json document = Json::object();
    for (const auto& [name, storage] : m_Storages) {
        Json& object = document[name] = Json::object();
        for (const auto& [key, value] : storage)
            object[key] = value;
    }
    // Indents by 4, writes characters beyond ASCII as they are, and replaces invalid UTF-8 instead
    // of throwing on it.
    const std::string text = document.dump(4, ' ', false, Json::error_handler_t::replace);
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    // dump escapes newlines inside values, so only the layout's own line breaks become "\r\n".
    for (char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    return lines;
}

JSONDataStorage::Storage& JSONDataStorage::Named(const char* storage)
{
    // A storage is created on first use, by a read as well as a write, and is then written to the
    // file. A null name means the storage named "".
    return m_Storages[storage ? storage : ""];
}

void JSONDataStorage::OnReadRequest(IDataStorageRequest* request, IDataStorageResponse* response)
{
    if (!response)
        return;
    if (!request) {
        response->Finish(true);
        return;
    }
    Storage& storage = Named(request->GetStorageName());
    switch (request->GetKind()) {
    case IDataStorageRequest::ValueByKey: {
        const char* key = request->GetKey();
        const auto found = storage.find(key ? key : "");
        if (found == storage.end())
            response->Finish(true);
        else
            Answer(*response, found->second);
        return;
    }
    case IDataStorageRequest::KeyByIndex: {
        const uint32_t index = request->GetIndex();
        // The index counts entries in the storage's iteration order, and std::next walks there one
        // entry at a time.
        if (index >= storage.size())
            response->Finish(true);
        else
            Answer(*response, std::next(storage.begin(), index)->first);
        return;
    }
    default:
        response->Finish(true);
    }
}

bool JSONDataStorage::SetItem(const char* storage, const char* key, const char* value)
{
    Named(storage)[key ? key : ""] = value ? value : "";
    return true;
}

void JSONDataStorage::RemoveItem(const char* storage, const char* key)
{
    Named(storage).erase(key ? key : "");
}

void JSONDataStorage::Clear(const char* storage)
{
    Named(storage).clear();
}

uint32_t JSONDataStorage::GetLength(const char* storage)
{
    return static_cast<uint32_t>(Named(storage).size());
}

} // namespace velmor::datastorage
