// CPU the tool uses while idle-connected to the simulated controller.
//
// Starts tq6-sim paced at wire speed with a state file (as tq6config --simulate does), the
// tool on its device without a display, waits for the link (the tool's log file says
// "Connected to"), then reads utime+stime from /proc/<pid>/stat over the measured time, in
// slices. Beside it, over the same time, the bare Qt window of the start-up benchmark (a 50 ms
// timer and an open port) on its own simulator: the ratio says what the tool costs beyond
// a Qt window that merely ticks.

#include "BenchUtil.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <vector>

using namespace tq6::bench;

namespace {

// Whole text of `path`; a file that does not exist yet reads as empty, so the caller simply keeps
// waiting.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Waits until `path` contains `needle`, sleeping on inotify events of its folder.
bool AwaitFileText(const std::string& path, const std::string& needle, double timeout) {
    // Non-blocking, so the drain loop below stops at EAGAIN instead of blocking once the queued
    // events are read.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    // The folder is watched rather than the file, since the log may not exist yet; IN_CREATE
    // covers its appearance.
    const std::string dir = path.substr(0, path.rfind('/'));
    ::inotify_add_watch(fd, dir.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
    const double until = Now() + timeout;
    bool found = false;
    // The text is checked before each wait, so text already present returns at once. After every
    // wake the whole file is read again.
    while (!(found = ReadFile(path).find(needle) != std::string::npos)) {
        const double left = until - Now();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // The extra millisecond keeps a remainder like 0.4 ms from rounding to a zero timeout and
        // spinning.
        if (::poll(&p, 1, int(left * 1000) + 1) > 0) {
            char events[4096];
            // Event contents are not used; only the wake-up matters, and draining keeps the next
            // poll from returning at once.
            while (::read(fd, events, sizeof events) > 0) {
            }
        }
    }
    ::close(fd);
    return found;
}

void Sleep(double seconds) {
    // Splits seconds into whole and nano parts, e.g. 2.5 becomes {2, 500000000}.
    timespec ts{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    // nanosleep writes the time left back into `ts`, so an interrupted sleep resumes with only the
    // rest.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int slices = 6;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            // Clamped to at least one second.
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--smoke") {
            seconds = 1;
            slices = 1;
        } else {
            std::printf("usage: %s [--seconds S] [--smoke]\n"
                        "CPU of the tool idle-connected to tq6-sim (paced), against a bare Qt\n"
                        "window, over S seconds (default 60) after link-up.\n",
                        argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    const std::string bin = OwnDir();
    // mkdtemp replaces the X's in place, so `tmp` then holds the created folder's name.
    char tmp[] = "/tmp/tq6-idle-XXXXXX";
    if (!::mkdtemp(tmp)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmp;
    const std::string log = dir + "/tool.log";
    // Spawn drops this process's own entries of the same names, so these values win.
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir};

    // Only the tool's simulator gets a state file; both simulators append their standard error to
    // the same sim.log.
    const Simulator toolSim = StartSimulator(
        bin + "/tq6-sim", {"--pace", "--state", dir + "/sim.state"}, dir + "/sim.log");
    const Simulator baseSim = StartSimulator(bin + "/tq6-sim", {"--pace"}, dir + "/sim.log");
    if (toolSim.pid < 0 || baseSim.pid < 0) {
        std::fprintf(stderr, "tq6-sim did not start\n");
        Stop(toolSim.pid);
        Stop(baseSim.pid);
        return 1;
    }
    const pid_t tool = Spawn({bin + "/tq6config", "--port", toolSim.device, "--log-file", log}, env,
                             dir + "/tool.out");
    const pid_t base =
        Spawn({bin + "/tq6_bench_baseline_window", baseSim.device}, env, dir + "/base.out");
    int status = 0;
    auto cleanUp = [&] {
        Stop(tool);
        Stop(base);
        Stop(toolSim.pid);
        Stop(baseSim.pid);
    };
    // Short-circuit: the log is not awaited when either process failed to start.
    if (tool < 0 || base < 0 || !AwaitFileText(log, "Connected to", 60)) {
        std::fprintf(stderr, "the tool did not link up within 60 s; see %s\n", dir.c_str());
        cleanUp();
        return 1;
    }

    const long rssStart = StatusKb(tool, "VmRSS");
    std::vector<double> toolSlices, baseSlices, simSlices;
    double toolTotal = 0, baseTotal = 0, simTotal = 0, elapsed = 0;
    for (int s = 0; s < slices; ++s) {
        const double t0 = Now();
        // CPU is read at each slice's start and end, so a slice's figure covers only its own
        // sleep.
        const double a0 = CpuSeconds(tool), b0 = CpuSeconds(base), s0 = CpuSeconds(toolSim.pid);
        Sleep(seconds / slices);
        const double t = Now() - t0;
        const double a = CpuSeconds(tool) - a0, b = CpuSeconds(base) - b0,
                     sim = CpuSeconds(toolSim.pid) - s0;
        // CpuSeconds returns -1 once a process's stat file is gone. waitpid with WNOHANG returns 0
        // only while the tool still runs.
        if (a0 < 0 || b0 < 0 || ::waitpid(tool, &status, WNOHANG) != 0) {
            std::fprintf(stderr, "a measured process ended; see %s\n", dir.c_str());
            cleanUp();
            return 1;
        }
        // Per-slice percentage of one core, e.g. 0.06 s of CPU over 10 s gives 0.6 %.
        toolSlices.push_back(100 * a / t);
        baseSlices.push_back(100 * b / t);
        simSlices.push_back(100 * sim / t);
        toolTotal += a;
        baseTotal += b;
        simTotal += sim;
        elapsed += t;
    }
    const long rssEnd = StatusKb(tool, "VmRSS");
    cleanUp();

    // The headline figures come from the totals over all slices; the slice spread is printed
    // beside them.
    const double toolPct = 100 * toolTotal / elapsed, basePct = 100 * baseTotal / elapsed;
    std::printf("CPU while idle-connected to tq6-sim (paced), %.0f s after link-up, utime+stime "
                "from /proc/<pid>/stat:\n",
                elapsed);
    std::printf("  tool       %.2f %% of a core (goal < 1 %%); %zu slices: %s %%\n", toolPct,
                toolSlices.size(), Describe(SpreadOf(toolSlices), "%.2f").c_str());
    std::printf("  bare window %.2f %% of a core; slices: %s %%\n", basePct,
                Describe(SpreadOf(baseSlices), "%.2f").c_str());
    // Prints 0 rather than dividing when the bare window used no measurable CPU.
    std::printf("  ratio tool/bare window %.1f\n", basePct > 0 ? toolPct / basePct : 0.0);
    std::printf("  (tq6-sim for the tool: %.2f %% of a core; tool VmRSS %.1f -> %.1f MiB)\n",
                100 * simTotal / elapsed, double(rssStart) / 1024, double(rssEnd) / 1024);
    // Files are removed only after a successful run; the failure paths leave the folder for
    // inspection, as their messages say.
    std::remove((dir + "/sim.state").c_str());
    for (const char* f : {"/tool.log", "/tool.out", "/base.out", "/sim.log"})
        std::remove((dir + f).c_str());
    ::rmdir(dir.c_str());
    return 0;
}
