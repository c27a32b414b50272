/*
 * Turns a resource URL into a relative path that stays under the root, and checks resolved paths
 * against a resolved root. URLToResourcePath decodes, trims and adds an index page, then Contained
 * refuses anything that could climb out. ImageNameOf gives the name that images are looked up by.
 */
#include "resources/ResourcePaths.h"

#include "resources/ReadFile.h"

#include <velmor/Library.h>

#include <vector>

namespace resources {
namespace {

constexpr std::string_view Scheme = "tolq://";

// Asks for the decoded size first, then decodes into a buffer of that size. A failed call, or a
// second length larger than the first, gives "".
std::string Decode(const char* url)
{
    const size_t length = std::char_traits<char>::length(url);
    size_t needed = 0;
    if (!velmor::Library::DecodeURLString(url, length, nullptr, &needed))
        return {};
    std::vector<char> decoded(needed + 1, '\0');
    size_t room = needed;
    if (!velmor::Library::DecodeURLString(url, length, decoded.data(), &room) || room > needed)
        return {};
    return std::string(decoded.data(), room);
}

// The steps that keep a mapped path under the root.
std::string Contained(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (path.find('\0') != std::string::npos)
        return {};
    if (ColonIsSpecialInPaths() && path.find(':') != std::string::npos)
        return {};
    // Leading separators go, so "//a/b" becomes "a/b"; a path made only of separators names
    // nothing.
    const size_t first = path.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    path.erase(0, first);
    size_t begin = 0;
    // Checks every segment, including the empty one after a trailing '/'. "a/../b" is refused at
    // its second segment, while "a/..b" passes.
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(begin, end - begin, "..") == 0)
            return {};
        begin = end + 1;
    }
    return path;
}

} // namespace

std::string URLToResourcePath(const char* url)
{
    if (!url)
        return {};
    std::string text = Decode(url);
    if (text.size() <= 6)
        return {};
    // A NUL the decoding produced would end the path early: refuse it.
    if (text.find('\0') != std::string::npos)
        return {};
    // '\\' separates like '/', also where a folder name gets its index page.
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    if (const size_t query = text.find('?'); query != std::string::npos)
        text.resize(query);
    if (const size_t fragment = text.find('#'); fragment != std::string::npos)
        text.resize(fragment);
    if (text.size() > 6 && text.find(Scheme) != std::string::npos)
        text.erase(0, Scheme.size());
    if (text.find('/') == std::string::npos)
        text += '/';
    if (text.empty() || text.back() == '/')
        text += "index.html";
    return Contained(std::move(text));
}

bool IsWithinFolder(const std::string& path, const std::string& root)
{
    if (path.empty() || root.empty())
        return false;
    // The prefix must end at a separator. With root "/srv/www", "/srv/www/a" is inside but
    // "/srv/wwwx" is not, and the root itself never counts as inside.
    if (root.back() == '/')
        return path.size() > root.size() && path.compare(0, root.size(), root) == 0;
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

std::string ImageNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // Only the last segment is searched for a dot, so "a.b/logo" stays "logo" and
    // "img/logo.v2.png" gives "logo.v2".
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    return name;
}

} // namespace resources
