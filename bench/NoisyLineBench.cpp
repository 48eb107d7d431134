// A backup of the whole station over a noisy line against the same backup over a clean one:
// tq6config backup as a process against the unpaced tq6-sim, which garbles (--corrupt-replies)
// or leaves out (--drop-replies) a share of its reply lines. Every request whose reply is lost or
// garbled is repeated, so the noisy line costs the time the tool takes to notice; the ratios
// to the clean line are the figures. The three lines take turns, run by run, each run with its
// own seed, so that a busy moment of the machine falls on all of them alike.
//
//   build-dev/bin/tq6_bench_noisy [--runs N] [--fraction F] [--smoke]

#include "BenchUtil.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tq6::bench;

namespace {

struct Line {
    const char* name;
    const char* option; // the simulator's fault, or nothing for the clean line
    std::vector<double> seconds;
    int failed = 0; // runs that wrote no backup (exit 9: replies that never agreed)
};

// One backup: its time from start to exit, or nothing when it did not write its file.
bool Backup(const std::string& bin, const std::string& device, const std::string& file,
            double* seconds) {
    ::unlink(file.c_str());
    const double start = Now();
    const pid_t pid = Spawn({bin + "/tq6config", "backup", "--port", device, file},
                            {"QT_QPA_PLATFORM=offscreen"});
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    *seconds = Now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    std::string fraction = "0.05";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--fraction" && i + 1 < argc) {
            fraction = argv[++i];
        } else if (a == "--smoke") {
            runs = 1;
        } else {
            std::printf("usage: %s [--runs N] [--fraction F] [--smoke]\n", argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    const std::string bin = OwnDir();
    char folder[] = "/tmp/tq6-noisy-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string file = std::string(folder) + "/backup.json";

    std::vector<Line> lines{{"clean", nullptr, {}},
                            {"corrupted replies", "--corrupt-replies", {}},
                            {"dropped replies", "--drop-replies", {}}};
    for (int run = 0; run < runs; ++run) {
        for (Line& line : lines) {
            std::vector<std::string> args{"--seed", std::to_string(run + 1)};
            if (line.option) {
                args.push_back(line.option);
                args.push_back(fraction);
            }
            const Simulator sim = StartSimulator(bin + "/tq6-sim", args);
            if (sim.pid <= 0 || sim.device.empty()) {
                std::fprintf(stderr, "the simulator did not start\n");
                return 1;
            }
            double seconds = 0;
            if (Backup(bin, sim.device, file, &seconds))
                line.seconds.push_back(seconds);
            else
                ++line.failed;
            Stop(sim.pid);
        }
    }
    ::unlink(file.c_str());
    ::rmdir(folder);

    std::printf("backup of 4 radios, tq6config as a process against the unpaced tq6-sim, "
                "%s of reply lines garbled or left out, %d runs each\n",
                fraction.c_str(), runs);
    const double clean = SpreadOf(lines[0].seconds).median;
    for (const Line& line : lines) {
        const Spread s = SpreadOf(line.seconds);
        std::printf("  %-18s %s s", line.name, Describe(s, "%.3f").c_str());
        if (line.failed)
            std::printf(", %d without a file (exit 9)", line.failed);
        if (line.option && clean > 0)
            std::printf(", %.2fx the clean line", s.median / clean);
        std::printf("\n");
    }
    return lines[0].seconds.empty() ? 1 : 0;
}
