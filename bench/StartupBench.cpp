// Start-up of the tool as a process against a bare Qt window doing the same first job.
//
// Each run opens a pseudo-terminal, starts the program on its slave side (without a display,
// QT_QPA_PLATFORM=offscreen) and times from the start of the process to the first status poll
// read on the master side; then reads the resident memory from /proc. Runs alternate between
// the tool and the baseline (A B A B ...), so that a busy spell on the machine hits both.

#include "BenchUtil.h"
#include "Pty.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tq6;
using namespace tq6::bench;

namespace {

const std::string kPoll = "[R19T03H]\r";

struct Run {
    double ms = -1;
    long hwmKb = -1;
    long rssKb = -1;
    double cpuMs = -1; // on a CPU, all threads, by the time the poll arrived
};

// One start: the program is given the device as `deviceArgs` + path.
Run StartOnce(const std::string& program, const std::vector<std::string>& deviceArgs,
              const std::vector<std::string>& env, const std::string& log, double timeout) {
    Run r;
    pty::PtyPair pair = pty::OpenPty();
    // Held open, so the master side neither reports a hang-up before the program opens the
    // port nor loses its settings in between.
    pty::UniqueFd slave = pty::OpenTerminal(pair.SlavePath, true);
    if (!pty::MakeRaw(slave.get(), 57600))
        return r;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), deviceArgs.begin(), deviceArgs.end());
    argv.push_back(pair.SlavePath);

    const double start = Now();
    const pid_t pid = Spawn(argv, env, log);
    if (pid < 0)
        return r;
    const auto polled = AwaitBytes(pair.Master.get(), kPoll, timeout);
    if (polled) {
        r.ms = (*polled - start) * 1e3;
        r.hwmKb = StatusKb(pid, "VmHWM");
        r.rssKb = StatusKb(pid, "VmRSS");
        r.cpuMs = OnCpuSeconds(pid) * 1e3;
    }
    Stop(pid);
    return r;
}

void Report(const char* what, const std::vector<double>& a, const std::vector<double>& b,
            const char* unit, const char* fmt, double goal) {
    const Spread sa = SpreadOf(a), sb = SpreadOf(b);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    const Spread sr = SpreadOf(ratios);
    std::printf("%s\n", what);
    std::printf("  tool     %s %s\n", Describe(sa, fmt).c_str(), unit);
    std::printf("  baseline %s %s\n", Describe(sb, fmt).c_str(), unit);
    char goalText[32] = "";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, " (goal <= %.1f)", goal);
    std::printf("  ratio of medians %.2f%s; per pair %s\n",
                sb.median > 0 ? sa.median / sb.median : 0.0, goalText,
                Describe(sr, "%.2f").c_str());
}

// The time the tool takes beyond the bare window's. The link's own rhythm is one tick (50 ms)
// and the window the tool builds may cost a little more than a bare one: the goal is at most one
// tick and 30 ms over the baseline's median.
void ReportExtra(const std::vector<double>& a, const std::vector<double>& b) {
    constexpr double kGoalMs = 50 + 30;
    std::vector<double> extra;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        extra.push_back(a[i] - b[i]);
    const double medians = SpreadOf(a).median - SpreadOf(b).median;
    std::printf("  tool - baseline: medians %.1f ms (goal <= %.0f: one tick and 30 ms)%s; per pair "
                "%s ms\n",
                medians, kGoalMs, medians <= kGoalMs ? "" : " OVER THE GOAL",
                Describe(SpreadOf(extra), "%.1f").c_str());
}

} // namespace

int main(int argc, char** argv) {
    int pairs = 20;
    bool smoke = false;
    double timeout = 20;
    std::string dir = OwnDir();
    std::string tool = dir + "/tq6config";
    std::string baseline = dir + "/tq6_bench_baseline_window";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--smoke") {
            smoke = true;
        } else if (a == "--tool" && i + 1 < argc) {
            tool = argv[++i];
        } else if (a == "--baseline" && i + 1 < argc) {
            baseline = argv[++i];
        } else {
            std::printf("usage: %s [--pairs N] [--smoke] [--tool PATH] [--baseline PATH]\n"
                        "Times the tool from process start to its first status poll, and its\n"
                        "memory then, against a bare Qt window; runs alternate, medians shown.\n",
                        argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    if (smoke) {
        pairs = 1;
        timeout = 60; // a loaded machine must not fail the check
    }

    // A private runtime folder: Qt warns without one, and the runs share nothing else.
    char runtime[] = "/tmp/tq6-startup-XXXXXX";
    if (!::mkdtemp(runtime)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string log = std::string(runtime) + "/children.log";
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen",
                                       std::string("XDG_RUNTIME_DIR=") + runtime};

    std::vector<double> toolMs, baseMs, toolHwm, baseHwm, toolRss, baseRss, toolCpu, baseCpu;
    // One unrecorded pair first: the libraries come into the page cache.
    for (int i = smoke ? 0 : -1; i < pairs; ++i) {
        const Run a = StartOnce(tool, {"--port"}, env, log, timeout);
        const Run b = StartOnce(baseline, {}, env, log, timeout);
        if (a.ms < 0 || b.ms < 0) {
            std::fprintf(stderr, "no status poll from the %s within %.0f s; see %s\n",
                         a.ms < 0 ? "tool" : "baseline", timeout, log.c_str());
            return 1;
        }
        if (i < 0)
            continue;
        toolMs.push_back(a.ms);
        baseMs.push_back(b.ms);
        toolHwm.push_back(double(a.hwmKb) / 1024);
        baseHwm.push_back(double(b.hwmKb) / 1024);
        toolRss.push_back(double(a.rssKb) / 1024);
        baseRss.push_back(double(b.rssKb) / 1024);
        toolCpu.push_back(a.cpuMs);
        baseCpu.push_back(b.cpuMs);
    }

    std::printf("start-up, %d pairs A B (tool, baseline):\n", pairs);
    Report("time from process start to the first status poll", toolMs, baseMs, "ms", "%.1f", 0);
    ReportExtra(toolMs, baseMs);
    // Not a goal: shows how much of the wait is work rather than the timer's interval.
    Report("CPU time used by then (all threads)", toolCpu, baseCpu, "ms", "%.1f", 0);
    Report("peak resident memory (VmHWM) once the poll arrived", toolHwm, baseHwm, "MiB", "%.1f",
           1.5);
    Report("resident memory (VmRSS) once the poll arrived", toolRss, baseRss, "MiB", "%.1f", 1.5);
    std::remove(log.c_str());
    ::rmdir(runtime);
    return 0;
}
