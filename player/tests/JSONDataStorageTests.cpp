/*
 * Tests JSONDataStorage against files in a temporary folder: the exact text it writes when
 * destroyed, and reads by key or by index through small request and response objects. It also
 * covers files the storage refuses, whose contents are copied to a .bad file and then rewritten,
 * and files it cannot read, which are left alone and not written back. A final write that fails is
 * logged as an error, and RecordingLogHandler captures the lines each case expects.
 */
#include "support/RecordingLogHandler.h"
#include "support/TempFolder.h"

#include "storage/JSONDataStorage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

using velmor::datastorage::JSONDataStorage;

class StorageRequest final : public velmor::IDataStorageRequest {
public:
    StorageRequest(int32_t kind, std::string storage, std::string key, uint32_t index = 0)
        : m_Kind(kind)
        , m_Storage(std::move(storage))
        , m_Key(std::move(key))
        , m_Index(index)
    {
    }
    int32_t GetKind() override { return m_Kind; }
    const char* GetStorageName() override { return m_Storage.c_str(); }
    const char* GetKey() override { return m_Key.c_str(); }
    uint32_t GetIndex() override { return m_Index; }

private:
    int32_t m_Kind;
    std::string m_Storage;
    std::string m_Key;
    uint32_t m_Index;
};

class StorageResponse final : public velmor::IDataStorageResponse {
public:
    // Hands out a zeroed buffer of the asked size for the storage to fill, replacing the previous
    // one.
    void* GetSpace(size_t size) override
    {
        Bytes.assign(size, '\0');
        return Bytes.data();
    }
    void Finish(bool failed) override
    {
        ++Finishes;
        Failed = failed;
    }
    std::string Bytes;
    int Finishes = 0;
    bool Failed = false;
};

// {failed, bytes}
std::pair<bool, std::string> Read(JSONDataStorage& storage, int32_t kind, const std::string& name,
                                  const std::string& key, uint32_t index = 0)
{
    StorageRequest request(kind, name, key, index);
    StorageResponse response;
    storage.OnReadRequest(&request, &response);
    // Every read must finish exactly once, whether it failed or not.
    EXPECT_EQ(response.Finishes, 1);
    return {response.Failed, response.Bytes};
}

std::string FileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class JSONDataStorageTest : public ::testing::Test {
protected:
    std::string Path() const { return (m_Folder.Path() / "local_storage.json").string(); }
    TempFolder m_Folder;
};

TEST_F(JSONDataStorageTest, WritesTheGoldenFile)
{
    {
        JSONDataStorage storage(Path());
        storage.SetItem("app", "volume", "7");
    }
    // Written with CRLF line ends and a four-space indent.
    EXPECT_EQ(FileText(Path()), "{\r\n    \"app\": {\r\n        \"volume\": \"7\"\r\n    }\r\n}");
    {
        JSONDataStorage storage(Path());
        EXPECT_EQ(Read(storage, 1, "app", "volume"), (std::pair<bool, std::string>{false, "7"}));
        storage.Clear("app");
        storage.SetItem("b", "\xc3\xa9t\xc3\xa9", "caf\xc3\xa9 \"q\"");
        storage.SetItem("B", "z", "1");
        storage.SetItem("b", "a", "2");
    }
    // Names are ordered by byte value, so "B" sorts before "app" and "b". A cleared storage stays
    // as an empty object, and quotes are escaped while non-ASCII bytes are written as they are.
    EXPECT_EQ(FileText(Path()), "{\r\n    \"B\": {\r\n        \"z\": \"1\"\r\n    },\r\n    \"app\": {},\r\n"
                                "    \"b\": {\r\n        \"a\": \"2\",\r\n        \"\xc3\xa9t\xc3\xa9\": "
                                "\"caf\xc3\xa9 \\\"q\\\"\"\r\n    }\r\n}");
    { JSONDataStorage none(m_Folder.Slashed() + "other.json"); }
    // A storage that was never given items still writes an empty object.
    EXPECT_EQ(FileText(m_Folder.Path() / "other.json"), "{}");
}

TEST_F(JSONDataStorageTest, ReadsByKeyAndIndex)
{
    JSONDataStorage storage(Path());
    for (const char* key : {"a", "b", "c"})
        storage.SetItem("s", key, (std::string(key) + "-value").c_str());
    EXPECT_EQ(storage.GetLength("s"), 3u);
    std::set<std::string> keys;
    for (uint32_t i = 0; i < 3; ++i) {
        // Kind 0 returns the key at an index, and the order is not fixed, so the keys are gathered
        // into a set.
        const auto [failed, key] = Read(storage, 0, "s", "", i);
        EXPECT_FALSE(failed);
        keys.insert(key);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"a", "b", "c"}));
    // Index 3 is past the three keys. Kind 1 fails for a missing key, and the unknown kind 7
    // fails.
    EXPECT_TRUE(Read(storage, 0, "s", "", 3).first);
    EXPECT_EQ(Read(storage, 1, "s", "b").second, "b-value");
    EXPECT_TRUE(Read(storage, 1, "s", "d").first);
    EXPECT_TRUE(Read(storage, 7, "s", "a").first);
    storage.RemoveItem("s", "b");
    storage.RemoveItem("s", "none");
    EXPECT_EQ(storage.GetLength("s"), 2u);
    // A storage only read exists from then on, empty.
    EXPECT_TRUE(Read(storage, 1, "ghost", "k").first);
    EXPECT_NE(storage.Serialize().find("\"ghost\": {}"), std::string::npos);
}

TEST_F(JSONDataStorageTest, RefusedFilesAreKeptAsBad)
{
    // The refused texts are a number where a string value belongs, a top-level array, a storage
    // that is not an object, an unclosed object, an empty file and leading bytes that are not
    // JSON.
    const char* refused[] = {
        "{\"app\": {\"volume\": 7}}", "[1, 2]", "{\"app\": \"x\"}", "{\"app\": {\"k\": \"v\"", "", "\xff\xfe{}",
    };
    for (const char* text : refused) {
        m_Folder.Write("local_storage.json", text);
        RecordingLogHandler log;
        {
            JSONDataStorage storage(Path());
            EXPECT_EQ(storage.GetLength("app"), 0u) << text;
            storage.SetItem("new", "k", "v");
        }
        // The refused text is kept byte for byte beside the file, and the rewritten file holds
        // "app" only because GetLength created it empty.
        EXPECT_EQ(FileText(m_Folder.Path() / "local_storage.json.bad"), text);
        EXPECT_EQ(FileText(Path()), "{\r\n    \"app\": {},\r\n    \"new\": {\r\n        \"k\": \"v\"\r\n    }\r\n}")
            << text;
        ASSERT_EQ(log.Lines().size(), 1u) << text;
        EXPECT_EQ(log.Lines()[0].Level, velmor::Logging::Warning);
    }
}

TEST_F(JSONDataStorageTest, InvalidUTF8IsReplacedNotFatal)
{
    {
        JSONDataStorage storage(Path());
        storage.SetItem("s", "k\xff", "v\xc3");
    }
    JSONDataStorage again(Path());
    // The invalid bytes are replaced when written, so the key is found under its replaced form and
    // the value comes back replaced too.
    EXPECT_EQ(Read(again, 1, "s", "k\xef\xbf\xbd").second, "v\xef\xbf\xbd");
}

// What could not be read stays as it was: writing at exit would lose it.
TEST_F(JSONDataStorageTest, UnreadableFilesAreNeitherReplacedNorLost)
{
    const std::string warning =
        Path() + " could not be read; the storages start empty and are not written back in this run";
    {
        // A folder in the file's place.
        std::filesystem::create_directory(Path());
        RecordingLogHandler log;
        {
            JSONDataStorage storage(Path());
            storage.SetItem("new", "k", "v");
        }
        // The directory is left in place, and the warning is the only line logged.
        EXPECT_TRUE(std::filesystem::is_directory(Path()));
        EXPECT_TRUE(log.Contains(velmor::Logging::Warning, warning));
        EXPECT_EQ(log.Lines().size(), 1u);
        std::filesystem::remove(Path());
    }
    {
        // Too large to read: 4 GiB, sparse.
        const std::string head = "{\"app\": {}}";
        m_Folder.Write("local_storage.json", head);
        std::error_code error;
        // resize_file extends the file to MaxFileSize and keeps the head at the start.
        std::filesystem::resize_file(Path(), JSONDataStorage::MaxFileSize, error);
        if (error)
            GTEST_SKIP() << "no sparse file here: " << error.message();
        RecordingLogHandler log;
        {
            JSONDataStorage storage(Path());
            EXPECT_EQ(storage.GetLength("app"), 0u);
            storage.SetItem("new", "k", "v");
        }
        // The file keeps its size and its head and gets no .bad copy, since it was never read and
        // refused.
        EXPECT_EQ(std::filesystem::file_size(Path()), JSONDataStorage::MaxFileSize);
        std::ifstream file(Path(), std::ios::binary);
        std::string first(head.size(), '\0');
        file.read(first.data(), static_cast<std::streamsize>(first.size()));
        EXPECT_EQ(first, head);
        EXPECT_TRUE(log.Contains(velmor::Logging::Warning, warning));
        EXPECT_FALSE(std::filesystem::exists(m_Folder.Path() / "local_storage.json.bad"));
    }
}

TEST_F(JSONDataStorageTest, AFailedFinalWriteIsLogged)
{
    const std::string path = m_Folder.Slashed() + "missing/local_storage.json";
    RecordingLogHandler log;
    {
        JSONDataStorage storage(path);
        storage.SetItem("s", "k", "v");
        // The folder is missing, so there is nothing to load and nothing is logged until the write
        // at destruction fails.
        EXPECT_TRUE(log.Lines().empty()) << "a missing file is no fault";
    }
    EXPECT_TRUE(log.Contains(velmor::Logging::Error,
                             "Unable to write the local storage to " + path + "; this run's changes are lost"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
