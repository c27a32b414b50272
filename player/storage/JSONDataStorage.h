#pragma once

#include <velmor/DataStorage.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace velmor::datastorage {

// Pages' local storage: every storage in memory, read from a JSON file once
// when built and written back once when destroyed. The engine calls it from
// one thread at a time.
//
// The file is replaced whole (temporary file, flushed, renamed over), so a
// crash leaves the old or the new contents. A file that is not valid JSON, or
// not an object of objects of strings, is kept beside as "<name>.bad" with one
// warning, and the run starts empty. A file that exists but cannot be read
// (or is 4 GiB or more) is left untouched: one warning, the run starts empty
// and nothing is written back. A failed final write is logged as an error.
class JSONDataStorage final : public IDataStorageHandler {
public:
    static constexpr const char* DefaultFileName = "local_storage.json";
    static constexpr uint64_t MaxFileSize = uint64_t(1) << 32;

    explicit JSONDataStorage(std::string path = DefaultFileName);
    // Writes the file: four-space indent, names sorted, UTF-8 unescaped (bytes
    // that are not UTF-8 become U+FFFD), CR LF line ends, none after the last.
    ~JSONDataStorage() override;
    JSONDataStorage(const JSONDataStorage&) = delete;
    JSONDataStorage& operator=(const JSONDataStorage&) = delete;

    void OnReadRequest(IDataStorageRequest* request, IDataStorageResponse* response) override;
    bool SetItem(const char* storage, const char* key, const char* value) override;
    void RemoveItem(const char* storage, const char* key) override;
    void Clear(const char* storage) override;
    uint32_t GetLength(const char* storage) override;

    // The file's text for the storages held now.
    std::string Serialize() const;

private:
    using Storage = std::unordered_map<std::string, std::string>;
    // A storage exists once any operation names it, reads included.
    Storage& Named(const char* storage);
    void Load();

    const std::string m_Path;
    bool m_WriteBack = true;
    std::unordered_map<std::string, Storage> m_Storages;
};

} // namespace velmor::datastorage
