#include "support/TempFolder.h"

#include "storage/JSONDataStorage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using velmor::datastorage::JSONDataStorage;

constexpr int KeyCount = 20000;

// Rewrites the file over and over, each time with every value set to the
// generation number, until killed.
[[noreturn]] void WriteGenerations(const std::string& path)
{
    for (int generation = 1;; ++generation) {
        JSONDataStorage storage(path);
        const std::string value = std::to_string(generation) + std::string(64, 'v');
        for (int key = 0; key < KeyCount; ++key)
            storage.SetItem("s", ("key" + std::to_string(key)).c_str(), value.c_str());
    }
}

TEST(JSONDataStorageCrashTest, AKilledWriterLeavesOneWholeFile)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "local_storage.json").string();
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            WriteGenerations(path);
        ::usleep(static_cast<useconds_t>(150000 + round * 37000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        std::ifstream file(path, std::ios::binary);
        if (!file)
            continue; // killed before the first write finished
        std::ostringstream text;
        text << file.rdbuf();
        const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << "round " << round << ": a torn file";
        const nlohmann::json& storage = document.at("s");
        ASSERT_EQ(storage.size(), static_cast<size_t>(KeyCount));
        const std::string first = storage.begin()->get<std::string>();
        for (const auto& entry : storage.items())
            ASSERT_EQ(entry.value().get<std::string>(), first) << "round " << round << ": two generations mixed";
    }
}

} // namespace
