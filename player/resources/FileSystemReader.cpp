#include "resources/FileSystemReader.h"

#include "resources/FolderSearch.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace resources {
namespace {

struct ThreadSearch {
    std::unique_ptr<FolderSearch> Search;
    std::string Name;
};

// One search per thread and reader, keyed by reader id, not address: a later
// reader at the same address must not find an earlier one's search. Kept in
// one locked map rather than in thread_local storage, whose destructors at
// thread exit are not reliable in every Windows tool chain.
using SearchKey = std::pair<std::thread::id, uint64_t>;
std::mutex g_SearchesMutex;
std::map<SearchKey, ThreadSearch> g_Searches;
std::atomic<uint64_t> g_NextReaderId{1};

} // namespace

FileSystemReader::FileSystemReader()
    : m_Id(g_NextReaderId.fetch_add(1))
{
}

FileSystemReader::~FileSystemReader()
{
    std::lock_guard lock(g_SearchesMutex);
    std::erase_if(g_Searches, [this](const auto& entry) { return entry.first.second == m_Id; });
}

bool FileSystemReader::OpenFolder(const char* folder)
{
    std::unique_ptr<FolderSearch> search = StartFolderSearch(folder);
    const bool started = search != nullptr;
    std::lock_guard lock(g_SearchesMutex);
    g_Searches[{std::this_thread::get_id(), m_Id}].Search = std::move(search);
    return started;
}

const char* FileSystemReader::NextFileName()
{
    std::lock_guard lock(g_SearchesMutex);
    const auto found = g_Searches.find({std::this_thread::get_id(), m_Id});
    if (found == g_Searches.end() || !found->second.Search)
        return nullptr;
    ThreadSearch& state = found->second;
    if (!state.Search->Next(state.Name)) {
        state.Search.reset();
        return nullptr;
    }
    return state.Name.c_str();
}

SyncStreamReader* FileSystemReader::OpenFile(const char* path)
{
    auto* reader = new SyncStreamReader(path);
    if (!reader->HasData()) {
        reader->Close();
        return nullptr;
    }
    return reader;
}

} // namespace resources
