// The player as a user starts it: the program exec'd with its defaults (the
// render thread on) and timed from exec to the log line of its first present,
// on SDL's offscreen driver and on X11 (when DISPLAY names a display, e.g.
// under "xvfb-run -a"). Counters give the log lines on the way, in ms from
// exec: the engine host started ("Initialized application!") and the render
// side set up ("Initialized Render Thread!"); and the CPU time (user and
// system, every thread) of the whole one-frame run, which a loaded machine
// stretches less than the wall time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Milestones {
    double HostMs = 0.0;
    double RenderThreadMs = 0.0;
    double FirstPresentMs = 0.0;
    double ProcessCpuMs = 0.0;
};

// The environment of this process with SDL's video driver replaced.
std::vector<std::string> ChildEnvironment(const char* driver)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "SDL_VIDEODRIVER=", 16) != 0)
            variables.emplace_back(*variable);
    }
    variables.push_back(std::string("SDL_VIDEODRIVER=") + driver);
    return variables;
}

class PlayerProcess {
public:
    ~PlayerProcess()
    {
        if (m_Output >= 0)
            close(m_Output);
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder);
    }

    // Runs the player with one frame to run, in a folder of its own for its
    // log files, until its first present; then lets it end.
    bool Run(const char* driver, Milestones& milestones, std::string& error)
    {
        char folder[] = "/tmp/player-start-XXXXXX";
        if (!mkdtemp(folder)) {
            error = "no temporary folder";
            return false;
        }
        m_Folder = folder;
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            error = "no pipe";
            return false;
        }
        m_Output = pipeEnds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, folder);
        std::vector<std::string> environment = ChildEnvironment(driver);
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = PLAYER_PROGRAM;
        std::string framesOption = "--frames-to-run";
        std::string frames = "1";
        char* argv[] = {program.data(), framesOption.data(), frames.data(), nullptr};

        const Clock::time_point start = Clock::now();
        const int spawned = posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (spawned != 0) {
            m_Pid = 0;
            error = "the player cannot be started: " + program;
            return false;
        }
        if (!ReadUntilFirstPresent(start, milestones)) {
            error = "the player ended or stalled before its first present";
            return false;
        }
        Drain();
        int status = 0;
        rusage usage{};
        wait4(m_Pid, &status, 0, &usage);
        m_Pid = 0;
        milestones.ProcessCpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            error = "the player did not end with 0";
            return false;
        }
        return true;
    }

private:
    static double Ms(const timeval& time)
    {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    }

    static double MsSince(Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    bool ReadUntilFirstPresent(Clock::time_point start, Milestones& milestones)
    {
        std::string pending;
        const Clock::time_point deadline = start + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            pollfd ready{m_Output, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t count = read(m_Output, buffer, sizeof(buffer));
            if (count <= 0)
                return false;
            const double now = MsSince(start);
            pending.append(buffer, static_cast<size_t>(count));
            for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.find("Initialized application!") != std::string::npos)
                    milestones.HostMs = now;
                else if (line.find("Initialized Render Thread!") != std::string::npos)
                    milestones.RenderThreadMs = now;
                else if (line.find("First frame presented") != std::string::npos) {
                    milestones.FirstPresentMs = now;
                    return true;
                }
            }
        }
        return false;
    }

    // The rest of the output, so that the player never blocks on a full pipe.
    void Drain()
    {
        char buffer[4096];
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            pollfd ready{m_Output, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            if (read(m_Output, buffer, sizeof(buffer)) <= 0)
                return;
        }
    }

    pid_t m_Pid = 0;
    int m_Output = -1;
    std::string m_Folder;
};

void ExecToFirstPresent(benchmark::State& state, const char* driver)
{
    if (std::strcmp(driver, "x11") == 0 && !std::getenv("DISPLAY")) {
        state.SkipWithError("no X display here (run under xvfb-run -a)");
        return;
    }
    Milestones sum;
    for (auto _ : state) {
        Milestones milestones;
        std::string error;
        PlayerProcess player;
        if (!player.Run(driver, milestones, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(milestones.FirstPresentMs / 1000.0);
        sum.HostMs += milestones.HostMs;
        sum.RenderThreadMs += milestones.RenderThreadMs;
        sum.ProcessCpuMs += milestones.ProcessCpuMs;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["host_started_ms"] = sum.HostMs / runs;
    state.counters["render_side_ms"] = sum.RenderThreadMs / runs;
    state.counters["run_cpu_ms"] = sum.ProcessCpuMs / runs;
}
// One run per repetition, so that the median is the median run.
BENCHMARK_CAPTURE(ExecToFirstPresent, offscreen, "offscreen")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);
BENCHMARK_CAPTURE(ExecToFirstPresent, x11, "x11")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);

} // namespace
