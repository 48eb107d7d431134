// Receive-path throughput, in reply lines per second, with a bad cable's noise.
//
// 1. Widget-free: tq6::RxAssembler and DecodeReply over a generated stream of controller
//    replies, fed in chunks of 1 to 64 bytes as a serial port hands them over; the same
//    stream clean and with noise. Ratios: noisy to clean, and each to what a 57600-baud line
//    can carry.
// 2. End to end: the real main window on a pseudo-terminal, a peer flooding it with
//    "radio configuration written" replies mixed with the same noise; replies are counted
//    by the log line each one produces.

#include "DeviceLink.h"
#include "Frame.h"
#include "MainForm.h"
#include "MessageCodes.h"
#include "Pty.h"
#include "QuietOffscreen.h"
#include "RxPath.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tq6;

namespace {

constexpr std::uint8_t kAddress = 0x19; // radio 1, the window's choice at start
constexpr double kWireBytesPerSecond = 57600.0 / 10.0;

// The noise of a bad cable, per byte of the clean stream and per line.
struct Noise {
    double corruptByte = 1.0 / 1000; // the byte is replaced by any value
    double strayBreak = 1.0 / 2000;  // a CR or LF is inserted after the byte
    double burst = 1.0 / 100;        // before a line: 1 to 32 bytes of garbage
};

struct Stream {
    std::string bytes;
    std::size_t cleanLines = 0; // lines generated, before noise
};

// Replies the controller sends, with their usual payload sizes.
std::string ReplyLine(std::size_t i, bool onlyCounted) {
    static const std::pair<Msg, std::size_t> kinds[] = {
        {Msg::StatusReply, 1},       {Msg::AntennaTableReply, 13}, {Msg::RelayTableReply, 3},
        {Msg::SegmentLimitReply, 4}, {Msg::AntennaNameReply, 11},  {Msg::FirmwareVersionReport, 16},
    };
    if (onlyCounted)
        return FormatReply(code(Msg::RadioSetupWritten), kAddress, {});
    const auto& [msg, size] = kinds[i % std::size(kinds)];
    Bytes payload(size);
    for (std::size_t k = 0; k < size; ++k)
        payload[k] = static_cast<std::uint8_t>(0x20 + (i + k) % 0x5F);
    if (msg == Msg::StatusReply)
        payload[0] = 1;
    return FormatReply(code(msg), kAddress, payload);
}

Stream MakeStream(std::size_t lines, const Noise* noise, bool onlyCounted, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> anyByte(0, 255), burstLength(1, 32);
    Stream s;
    s.cleanLines = lines;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string line = ReplyLine(i, onlyCounted);
        if (!noise) {
            s.bytes += line;
            continue;
        }
        if (chance(rng) < noise->burst)
            for (int n = burstLength(rng); n > 0; --n)
                s.bytes += static_cast<char>(anyByte(rng));
        for (char c : line) {
            s.bytes += chance(rng) < noise->corruptByte ? static_cast<char>(anyByte(rng)) : c;
            if (chance(rng) < noise->strayBreak)
                s.bytes += chance(rng) < 0.5 ? '\r' : '\n';
        }
    }
    return s;
}

// Chunk sizes as reads from a port deliver them: 1 to 64 bytes.
std::vector<std::size_t> Chunks(std::size_t total, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> size(1, 64);
    std::vector<std::size_t> out;
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(size(rng), total - done);
        out.push_back(n);
        done += n;
    }
    return out;
}

struct Decoded {
    std::size_t lines = 0;   // lines the assembler handed on
    std::size_t replies = 0; // lines DecodeReply accepted
    std::size_t counted = 0; // accepted "radio configuration written" replies
};

Decoded Decode(const std::string& bytes, const std::vector<std::size_t>& chunks) {
    Decoded d;
    TNetPacket packet;
    RxAssembler rx([&](std::string line) {
        ++d.lines;
        if (DecodeReply(line, kAddress, packet)) {
            ++d.replies;
            if (packet.Code == code(Msg::RadioSetupWritten))
                ++d.counted;
        }
    });
    std::size_t at = 0;
    for (const std::size_t n : chunks) {
        rx.feed(std::string_view(bytes).substr(at, n));
        at += n;
    }
    return d;
}

struct Throughput {
    double linesPerSecond = 0;   // clean lines' worth of stream per second
    double repliesPerSecond = 0; // accepted replies per second
    double bytesPerSecond = 0;
    Decoded decoded;
};

// Repeats the stream for at least `seconds`; the median of five such measurements.
Throughput Measure(const Stream& s, double seconds) {
    const auto chunks = Chunks(s.bytes.size(), 7);
    std::vector<Throughput> runs;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer clock;
        clock.start();
        std::size_t passes = 0;
        Decoded last;
        do {
            last = Decode(s.bytes, chunks);
            ++passes;
        } while (double(clock.nsecsElapsed()) / 1e9 < seconds);
        const double t = double(clock.nsecsElapsed()) / 1e9;
        runs.push_back({double(passes * s.cleanLines) / t, double(passes * last.replies) / t,
                        double(passes * s.bytes.size()) / t, last});
    }
    std::sort(runs.begin(), runs.end(), [](const Throughput& a, const Throughput& b) {
        return a.linesPerSecond < b.linesPerSecond;
    });
    return runs[runs.size() / 2];
}

// --- end to end ---

struct WindowResult {
    double seconds = 0;
    std::size_t handled = 0;
    long rssGrowthKb = 0; // from the window's first poll to the last reply
};

long RssKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::strtol(line + 6, nullptr, 10);
    if (f)
        std::fclose(f);
    return kb;
}

WindowResult FloodWindow(const Stream& s, std::size_t expected, double stallSeconds) {
    pty::PtyPair pair = pty::OpenPty();
    std::size_t handled = 0;
    TfmMain::Options options;
    options.enumeratePorts = [] { return QStringList(); };
    options.extraPorts = {QString::fromStdString(pair.SlavePath)};
    options.logSink = [&](const QString& line) {
        if (line == QLatin1String("Radio configuration updated"))
            ++handled;
    };
    TfmMain w(options);
    w.show();
    if (!w.ChoosePort(QString::fromStdString(pair.SlavePath)) ||
        !w.findChild<DeviceLink*>("Link")->isOpen()) {
        std::fprintf(stderr, "cannot open %s\n", pair.SlavePath.c_str());
        return {};
    }

    // The window settles first (shown, its first tick and poll), so that what grows after is
    // what the replies cost.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 200 - int(settle.elapsed()));
    const long rssBefore = RssKb();
    // The peer writes as fast as the terminal takes it and drops the tool's polls.
    std::atomic<bool> stop{false};
    const int master = pair.Master.get();
    std::thread peer([&] {
        std::size_t at = 0;
        while (!stop) {
            pollfd p{master, short(POLLIN | (at < s.bytes.size() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char sink[256];
            if (p.revents & POLLIN)
                while (::read(master, sink, sizeof sink) > 0) {
                }
            if ((p.revents & POLLOUT) && at < s.bytes.size()) {
                const ssize_t n = ::write(master, s.bytes.data() + at,
                                          std::min<std::size_t>(4096, s.bytes.size() - at));
                if (n > 0)
                    at += std::size_t(n);
            }
        }
    });

    QElapsedTimer clock, sinceProgress;
    clock.start();
    sinceProgress.start();
    // Wakes the loop now and then, so that a stalled flood ends the measurement.
    QTimer watchdog;
    watchdog.start(200);
    std::size_t seen = 0;
    double lastAt = 0;
    while (handled < expected && double(sinceProgress.elapsed()) / 1e3 < stallSeconds) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (handled != seen) {
            seen = handled;
            lastAt = double(clock.nsecsElapsed()) / 1e9;
            sinceProgress.restart();
        }
    }
    const long rssAfter = RssKb();
    stop = true;
    peer.join();
    return {lastAt, handled, rssAfter - rssBefore};
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Receive-path throughput with line noise"));
    cli.addHelpOption();
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("Tiny sizes: checks that it runs."));
    const QCommandLineOption windowLines(
        QStringLiteral("window-lines"),
        QStringLiteral("Replies sent to the window end to end (0 = none)."), QStringLiteral("n"),
        QStringLiteral("20000"));
    cli.addOptions({smoke, windowLines});
    cli.process(app);
    const bool tiny = cli.isSet(smoke);

    const Noise noise;
    const std::size_t lines = tiny ? 200 : 20000;
    const double seconds = tiny ? 0.01 : 0.4;
    const Stream clean = MakeStream(lines, nullptr, false, 1);
    const Stream noisy = MakeStream(lines, &noise, false, 1);
    const Throughput c = Measure(clean, seconds);
    const Throughput n = Measure(noisy, seconds);
    const double avgLine = double(clean.bytes.size()) / double(clean.cleanLines);
    const double wireLines = kWireBytesPerSecond / avgLine;
    std::printf("receive path (RxAssembler + DecodeReply), chunks of 1..64 bytes, lines of "
                "%.1f bytes on average:\n",
                avgLine);
    std::printf("  clean: %.0f lines/s (%.1f MB/s), %zu of %zu lines accepted\n", c.linesPerSecond,
                c.bytesPerSecond / 1e6, c.decoded.replies, clean.cleanLines);
    std::printf("  noisy: %.0f lines/s (%.1f MB/s), %zu of %zu lines accepted; noise: 1 byte in "
                "%.0f replaced, a stray CR/LF after 1 in %.0f, a burst of 1..32 bytes before "
                "1 line in %.0f\n",
                n.linesPerSecond, n.bytesPerSecond / 1e6, n.decoded.replies, noisy.cleanLines,
                1 / noise.corruptByte, 1 / noise.strayBreak, 1 / noise.burst);
    std::printf("  ratio noisy/clean %.2f; a 57600-baud line carries %.0f lines/s: capacity "
                "%.0fx that (noisy)\n",
                n.linesPerSecond / c.linesPerSecond, wireLines, n.linesPerSecond / wireLines);

    const std::size_t flood = tiny ? 200 : std::size_t(cli.value(windowLines).toULongLong());
    if (flood == 0)
        return 0;
    const Stream replies = MakeStream(flood, &noise, true, 2);
    // What the window must handle: the replies the widget-free path accepts from these bytes.
    const std::size_t expected = Decode(replies.bytes, Chunks(replies.bytes.size(), 7)).counted;
    const WindowResult r = FloodWindow(replies, expected, tiny ? 10.0 : 3.0);
    const double wireReplies = kWireBytesPerSecond / (double(replies.bytes.size()) / double(flood));
    std::printf("end to end through the window (pseudo-terminal, noisy flood of %zu replies, "
                "%zu intact):\n",
                flood, expected);
    std::printf("  %zu handled in %.3f s: %.0f replies/s; a 57600-baud line carries %.0f/s: "
                "%.1fx that\n",
                r.handled, r.seconds, r.seconds > 0 ? double(r.handled) / r.seconds : 0.0,
                wireReplies, r.seconds > 0 ? double(r.handled) / r.seconds / wireReplies : 0.0);
    // Each handled reply adds a line to the window's message log.
    std::printf("  resident memory grew by %.1f MiB meanwhile: %.0f bytes per reply and log line\n",
                double(r.rssGrowthKb) / 1024,
                r.handled ? double(r.rssGrowthKb) * 1024 / double(r.handled) : 0.0);
    if (r.handled != expected) {
        std::fprintf(stderr, "the window handled %zu replies, the receive path accepts %zu\n",
                     r.handled, expected);
        return 1;
    }
    return 0;
}
