#include "resources/RangeRequest.h"
#include "resources/ReadFile.h"
#include "resources/ResourcePaths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The input is a URL, a line break, a "Range" value, a line break and a file
// size. Aborts when a mapped path could leave the root or a planned piece
// could reach outside the file or past the open-ended cap.
namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckPath(const std::string& path)
{
    if (path.empty())
        return;
    Require(path.find('\0') == std::string::npos);
    Require(path.find('\\') == std::string::npos);
    Require(path.front() != '/');
    Require(path.back() != '/');
    if (resources::ColonIsSpecialInPaths())
        Require(path.find(':') == std::string::npos);
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        Require(path.compare(begin, end - begin, "..") != 0);
        begin = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\n');
    const std::string url = input.substr(0, first);
    CheckPath(resources::URLToResourcePath(url.c_str()));
    if (first == std::string::npos)
        return 0;
    const size_t second = input.find('\n', first + 1);
    const std::string range = input.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const uint64_t fileSize = second == std::string::npos ? 1000 : std::strtoull(input.c_str() + second + 1, nullptr, 10);

    const resources::RangeRequest request = resources::ParseRangeHeader(range.c_str());
    const resources::RangePiece piece = resources::PlanRangePiece(request, fileSize);
    if (!piece.Satisfiable) {
        Require(piece.Length() == 0);
        return 0;
    }
    Require(fileSize > 0);
    Require(piece.Start <= piece.End);
    Require(piece.End < fileSize);
    Require(piece.Start == request.Start);
    if (!request.HasEnd || request.End >= fileSize)
        Require(piece.Length() <= resources::OpenRangeReach + 1);
    else
        Require(piece.End == request.End);
    return 0;
}
