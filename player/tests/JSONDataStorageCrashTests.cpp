/*
 * Checks that a JSONDataStorage writer killed in the middle of a write leaves either no file or
 * one whole file from a single generation. The parent test reruns WritesUntilKilled in a child
 * process and passes the file path in an environment variable. It kills the child after a delay
 * that changes each round, then parses the file and compares every value. Without that variable
 * the child test skips itself.
 */
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include "storage/JSONDataStorage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using velmor::datastorage::JSONDataStorage;

constexpr int KeyCount = 5000;
constexpr const char* WriterVariable = "PLAYER_STORAGE_WRITER_FILE";

// Runs only in the child: rewrites the file over and over, each time with
// every value set to the generation number, until killed.
TEST(JSONDataStorageWriterChild, WritesUntilKilled)
{
    const char* path = std::getenv(WriterVariable);
    if (!path)
        GTEST_SKIP() << "runs as the crash test's child";
    for (int generation = 1; generation < 1000000; ++generation) {
        // A new storage each generation loads the last file and writes it back when destroyed at
        // the end of the iteration, so every finished write holds one generation's value under all
        // 5000 keys.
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
    int checked = 0;
    for (int round = 0; round < 8; ++round) {
        ChildProcess child("JSONDataStorageWriterChild.*", WriterVariable, path);
        ASSERT_TRUE(child.Started()) << "round " << round << ": " << child.StartError();
        // The first round waits for a first whole file, however slow the start.
        for (int wait = 0; round == 0 && wait < 600 && !std::ifstream(path); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The delay grows by 97 ms a round, from 150 ms to 829 ms, so the kill lands at different
        // points of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + round * 97));
        ASSERT_TRUE(child.Kill()) << "the writer ended by itself";

        std::ifstream file(path, std::ios::binary);
        if (!file)
            continue; // killed before the first write finished
        std::ostringstream text;
        text << file.rdbuf();
        // Parsing without exceptions marks a torn file as discarded instead of throwing.
        const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << "round " << round << ": a torn file";
        const nlohmann::json& storage = document.at("s");
        ASSERT_EQ(storage.size(), static_cast<size_t>(KeyCount));
        const std::string first = storage.begin()->get<std::string>();
        for (const auto& entry : storage.items())
            ASSERT_EQ(entry.value().get<std::string>(), first) << "round " << round << ": two generations mixed";
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no write ever finished";
}

} // namespace
