#pragma once

// Small POSIX helpers the benchmarks share: a monotonic clock, medians, child processes and
// what /proc says about them. No Qt, so the process-level benchmarks stay free of it.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tq6::bench {

inline double Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Median and the range around it, of a set of runs.
struct Spread {
    double median = 0, min = 0, max = 0, q1 = 0, q3 = 0;
    std::size_t n = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
    Spread s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        const double pos = q * double(v.size() - 1);
        const auto lo = std::size_t(pos);
        const auto hi = std::min(lo + 1, v.size() - 1);
        return v[lo] + (v[hi] - v[lo]) * (pos - double(lo));
    };
    s.median = at(0.5);
    s.q1 = at(0.25);
    s.q3 = at(0.75);
    s.min = v.front();
    s.max = v.back();
    return s;
}

// "median (quartiles q1..q3, range min..max, n runs)" with the given format for each value.
inline std::string Describe(const Spread& s, const char* fmt = "%.1f") {
    auto f = [&](double x) {
        char buf[64];
        std::snprintf(buf, sizeof buf, fmt, x);
        return std::string(buf);
    };
    return f(s.median) + " (quartiles " + f(s.q1) + ".." + f(s.q3) + ", range " + f(s.min) + ".." +
           f(s.max) + ", n " + std::to_string(s.n) + ")";
}

// The folder of the running executable: the other programs are built beside it.
inline std::string OwnDir() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, std::size_t(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A child process with its standard output and error sent to `output` (a file path, or
// /dev/null), and `extraEnv` ("NAME=value") added to this process's environment.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::string& output = "/dev/null") {
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& extra : extraEnv)
            if (entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1))
                replaced = true;
        if (!replaced)
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, args;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = argv;
    for (auto& a : argStore)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(rc));
        return -1;
    }
    return pid;
}

// Ends a child this process started and collects it.
inline void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A "Name:   123 kB" field of /proc/<pid>/status, in KiB.
inline long StatusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// User plus system CPU seconds a process has used so far, from /proc/<pid>/stat.
inline double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields are counted from after its closing ")".
    const auto close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    std::size_t p = close + 2;
    while (p < all.size()) {
        const auto sp = all.find(' ', p);
        fields.push_back(all.substr(p, sp == std::string::npos ? std::string::npos : sp - p));
        if (sp == std::string::npos)
            break;
        p = sp + 1;
    }
    // Fields 14 and 15 of the file (utime, stime) are the 12th and 13th after the name.
    if (fields.size() < 13)
        return -1;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
           ticks;
}

// Time all threads of a process have spent on a CPU so far, in nanosecond resolution
// (/proc/<pid>/task/*/schedstat), in seconds.
inline double OnCpuSeconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return -1;
    double total = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        double ns = 0;
        if (in >> ns)
            total += ns / 1e9;
    }
    ::closedir(dir);
    return total;
}

// Reads from a non-blocking descriptor until `needle` has arrived or `timeout` seconds passed,
// sleeping in poll() meanwhile. Returns the time it arrived, or nothing.
inline std::optional<double> AwaitBytes(int fd, const std::string& needle, double timeout,
                                        std::string* seen = nullptr) {
    std::string got;
    const double until = Now() + timeout;
    for (;;) {
        const double left = until - Now();
        if (left <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left * 1000) + 1);
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, std::size_t(n));
            if (got.find(needle) != std::string::npos) {
                const double at = Now();
                if (seen)
                    *seen = got;
                return at;
            }
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // EIO: nobody holds the other side open; wait instead of spinning.
            const timespec pause{0, 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

// The first line a child prints on a pipe (the simulator's device path), or empty.
struct Simulator {
    pid_t pid = -1;
    std::string device;
};

// Starts tq6-sim with `args`; its standard error goes to `errorFile`.
inline Simulator StartSimulator(const std::string& program, const std::vector<std::string>& args,
                                const std::string& errorFile = "/dev/null") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errorFile.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0644);
    Simulator sim;
    const int rc = ::posix_spawn(&sim.pid, argv[0], &fa, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(rc));
        ::close(out[0]);
        return {};
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    if (line.empty()) {
        Stop(sim.pid);
        return {};
    }
    sim.device = line;
    return sim;
}

} // namespace tq6::bench
