// What the developer keys ask of the system on Linux: message boxes, the
// user's browser and detached programs.
#include "desktop/linux/SdlDesktop.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace desktop {

void SdlDesktop::ShowMessageBox(WindowHandle window, const std::string& text, const std::string& caption)
{
    Window* record = Find(window);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), record ? record->Native : nullptr);
}

void SdlDesktop::OpenInDefaultBrowser(const std::string& url)
{
    SDL_OpenURL(url.c_str());
}

std::string SdlDesktop::FindInspectorBrowser()
{
    if (const char* browser = std::getenv("BROWSER"); browser && *browser)
        return browser;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t begin = 0;
    while (begin <= folders.size()) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(begin, end - begin) + "/xdg-open";
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

bool SdlDesktop::StartDetachedProcess(const std::string& program, const std::string& argument,
                                      unsigned long& errorCode)
{
    // A child that starts the program and ends at once: the program is
    // adopted by the system and never waits as a zombie of the player.
    // Made before the fork: the child of a threaded process must not allocate.
    std::string programCopy = program;
    std::string argumentCopy = argument;
    char* arguments[] = {programCopy.data(), argumentCopy.data(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        errorCode = static_cast<unsigned long>(errno);
        return false;
    }
    if (child == 0) {
        ::setsid();
        pid_t started = 0;
        const int error = ::posix_spawnp(&started, programCopy.c_str(), nullptr, nullptr, arguments, environ);
        ::_exit(error == 0 ? 0 : 100 + (error & 0x7F));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
    errorCode = code >= 100 ? static_cast<unsigned long>(code - 100) : 0;
    return code == 0;
}

} // namespace desktop
