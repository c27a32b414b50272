#include "resources/FileSystemReader.h"

#include "resources/FolderSearch.h"

#include <atomic>
#include <string>
#include <unordered_map>

namespace resources {
namespace {

struct ThreadSearch {
    std::unique_ptr<FolderSearch> Search;
    std::string Name;
};

// Keyed by reader id, not address: a later reader at the same address must
// not find an earlier one's search.
thread_local std::unordered_map<uint64_t, ThreadSearch> t_Searches;
std::atomic<uint64_t> g_NextReaderId{1};

} // namespace

FileSystemReader::FileSystemReader()
    : m_Id(g_NextReaderId.fetch_add(1))
{
}

FileSystemReader::~FileSystemReader()
{
    t_Searches.erase(m_Id);
}

bool FileSystemReader::OpenFolder(const char* folder)
{
    ThreadSearch& state = t_Searches[m_Id];
    state.Search = StartFolderSearch(folder);
    return state.Search != nullptr;
}

const char* FileSystemReader::NextFileName()
{
    const auto found = t_Searches.find(m_Id);
    if (found == t_Searches.end() || !found->second.Search)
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
