/*
 * Small test helpers: ReadLines returns a text file's lines without their endings, and is empty
 * when the file cannot be opened.
 */
#pragma once

#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

inline bool FileExists(const std::string& path)
{
    /* True only when the path opens for reading. */
    return std::ifstream(path).good();
}
