#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

inline long TestProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}

// A fresh folder under the system's temporary one, removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        // The process id keeps test programs running side by side apart; the
        // counter, folders of one program.
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_Path = std::filesystem::temp_directory_path() / ("player-test-" + std::to_string(TestProcessId()) + "-" +
                                                           std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_Path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // The folder with '/' separators and a final '/'.
    std::string Slashed() const { return m_Path.generic_string() + "/"; }

    std::filesystem::path Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path file = m_Path / std::filesystem::path(relative);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path m_Path;
};

// Bytes that differ from their neighbours, so a misplaced range shows.
inline std::string PatternBytes(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 251);
    return bytes;
}
