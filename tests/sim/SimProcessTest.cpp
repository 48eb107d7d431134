// tq6-sim as a separate process, over a real pseudo-terminal.

#include "SimProcess.h"

#include "Controller.h"
#include "SimTestUtil.h"
#include "StateFile.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <unistd.h>

using namespace tq6;
using namespace tq6::simtest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Shared request and replies: kPoll is answered by kStatus, and on the first poll after the
// firmware starts by kStatus followed by kVersion.
const std::string kPoll = Req(kRadio1, Msg::StatusPoll);
const std::string kStatus = Rep(kRadio1, Msg::StatusReply, {1});
const std::string kVersion = Rep(kRadio1, Msg::FirmwareVersionReport, Text("TQ-6 v2.07 (sim)"));

// Puts the process id in the name so test runs in parallel do not share files.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("tq6-sim-test-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

TEST(SimProcess, FirstLineIsTheDeviceAndAPollIsAnswered) {
    SimProcess sim({});
    // A path under /dev/pts/ shows the device is a pseudo-terminal.
    ASSERT_EQ(sim.device().rfind("/dev/pts/", 0), 0u) << sim.device();
    SerialClient port(sim.device(), 57600);
    port.write(kPoll);
    // The first poll gets the status and then the version report, a second poll only the status;
    // after SIGTERM the process must end with status 0.
    EXPECT_EQ(port.readUntil(kVersion, 2000ms), kStatus + kVersion);
    port.write(kPoll);
    EXPECT_EQ(port.readUntil(kStatus, 2000ms), kStatus);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(3000ms), 0);
    EXPECT_EQ(sim.moreStdout(), "") << "standard output carries only the device line";
}

TEST(SimProcess, ProgramButtonAfterTheSwitchTo19200) {
    SimProcess sim({"--press-delay", "300"});
    SerialClient port(sim.device(), 57600);
    port.write(kPoll);
    ASSERT_NE(port.readUntil(kVersion, 2000ms).find(kVersion), std::string::npos);

    // Switching to 19200 baud brings the '@' only after the 300 ms press delay, checked with 50 ms
    // slack as at least 250 ms; 'S' is then answered with "AVRBOOT".
    const auto switched = Clock::now();
    port.setSpeed(19200);
    EXPECT_EQ(port.readUntil("@", 3000ms), "@");
    EXPECT_GE(Clock::now() - switched, 250ms);
    port.write("S");
    EXPECT_EQ(port.readUntil("AVRBOOT", 2000ms), "AVRBOOT");

    // Back at 57600 baud the firmware runs again and introduces itself once more.
    port.setSpeed(57600);
    port.write(kPoll);
    EXPECT_EQ(port.readUntil(kVersion, 2000ms), kStatus + kVersion);
}

// The steps of a firmware update as the configuration tool takes them, over the port.
TEST(SimProcess, ToolStyleUploadAndVerify) {
    SimProcess sim({"--press-delay", "100"});
    SerialClient port(sim.device(), 57600);
    port.setSpeed(19200);
    ASSERT_EQ(port.readUntil("@", 3000ms), "@");
    // Each command must be answered by a single '\r' within 2 s.
    auto command = [&](const std::string& bytes) {
        port.write(bytes);
        return port.readUntil("\r", 2000ms) == "\r";
    };
    ASSERT_TRUE(command("P"));
    ASSERT_TRUE(command("e"));
    // Bytes of (i × 13 + 5) mod 256 differ from their neighbours by 13, so swapped low and high
    // bytes show up in the compare.
    std::vector<std::uint8_t> image(512);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 13 + 5);
    // For each page the buffer is filled from address 0 with 128 low/high pairs ('c', then 'C'),
    // then the address is set to page × 0x80 before 'm'; 0x80 per 256-byte page shows that the
    // address counts 2-byte words.
    for (std::size_t page = 0; page < 2; ++page) {
        ASSERT_TRUE(command(std::string("A\x00\x00", 3)));
        for (std::size_t i = 0; i < 256; i += 2) {
            ASSERT_TRUE(command({'c', static_cast<char>(image[page * 256 + i])}));
            ASSERT_TRUE(command({'C', static_cast<char>(image[page * 256 + i + 1])}));
        }
        ASSERT_TRUE(command({'A', 0x00, static_cast<char>(page * 0x80)}));
        ASSERT_TRUE(command("m"));
    }
    ASSERT_TRUE(command("L"));
    ASSERT_TRUE(command(std::string("A\x00\x00", 3)));
    std::vector<std::uint8_t> back;
    // After 'L' and resetting the address to 0, 256 'R' reads of two bytes give back all 512; each
    // word comes high byte first, so the bytes are pushed in reverse to rebuild the image order.
    for (int i = 0; i < 256; ++i) {
        port.write("R");
        const std::string word = port.readCount(2, 2000ms);
        ASSERT_EQ(word.size(), 2u);
        back.push_back(static_cast<std::uint8_t>(word[1]));
        back.push_back(static_cast<std::uint8_t>(word[0]));
    }
    EXPECT_EQ(back, image);
    // 'E' leaves the bootloader; back at 57600 the firmware answers a poll again.
    ASSERT_TRUE(command("E"));
    port.setSpeed(57600);
    port.write(kPoll);
    EXPECT_NE(port.readUntil(kStatus, 2000ms).find(kStatus), std::string::npos);
}

TEST(SimProcess, PortCanBeClosedAndOpenedAgain) {
    SimProcess sim({});
    // Each round opens a new SerialClient and closes it at the end of the loop body; the simulator
    // must answer on every new opening.
    for (int round = 0; round < 3; ++round) {
        SerialClient port(sim.device(), 57600);
        port.write(kPoll);
        EXPECT_NE(port.readUntil(kStatus, 2000ms).find(kStatus), std::string::npos) << round;
    }
}

TEST(SimProcess, SigintStopsItAndRemovesTheLink) {
    const std::string link = tempPath("link");
    SimProcess sim({"--link", link});
    // --link must create a symbolic link to the device that works as a port, and SIGINT must end
    // the process with 0 and remove the link.
    ASSERT_EQ(std::filesystem::read_symlink(link).string(), sim.device());
    SerialClient port(link, 57600);
    port.write(kPoll);
    EXPECT_NE(port.readUntil(kStatus, 2000ms).find(kStatus), std::string::npos);
    sim.signal(SIGINT);
    EXPECT_EQ(sim.waitExit(3000ms), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(SimProcess, ExitsWhenStandardInputClosesIfAsked) {
    SimProcess sim({"--exit-on-stdin-eof"});
    ASSERT_FALSE(sim.device().empty());
    sim.closeStdin();
    EXPECT_EQ(sim.waitExit(3000ms), 0);
}

TEST(SimProcess, KeepsRunningWhenStandardInputClosesOtherwise) {
    SimProcess sim({});
    sim.closeStdin();
    // No value from waitExit shows the process is still running 300 ms after its input closed.
    EXPECT_EQ(sim.waitExit(300ms), std::nullopt);
    SerialClient port(sim.device(), 57600);
    port.write(kPoll);
    EXPECT_NE(port.readUntil(kStatus, 2000ms).find(kStatus), std::string::npos);
}

TEST(SimProcess, CommandsOnStandardInput) {
    SimProcess sim({"--press-delay", "0"});
    // The port is opened at 19200 before "press", so the '@' is read at that speed; "reset" brings
    // back the firmware, which is polled at 57600, and "quit" ends with status 0.
    SerialClient port(sim.device(), 19200);
    sim.writeStdin("press\n");
    EXPECT_EQ(port.readUntil("@", 2000ms), "@");
    sim.writeStdin("reset\n");
    port.setSpeed(57600);
    port.write(kPoll);
    EXPECT_NE(port.readUntil(kStatus, 2000ms).find(kStatus), std::string::npos);
    sim.writeStdin("quit\n");
    EXPECT_EQ(sim.waitExit(3000ms), 0);
}

TEST(SimProcess, Sigusr1PressesTheButton) {
    SimProcess sim({"--press-delay", "0"});
    SerialClient port(sim.device(), 57600);
    sim.signal(SIGUSR1);
    EXPECT_EQ(port.readUntil("@", 2000ms), "@");
}

TEST(SimProcess, StateIsKeptAcrossRuns) {
    const std::string state = tempPath("state");
    // The file is removed first so a leftover one cannot make the test pass; the first run stores
    // segment limit 4 and exits on SIGTERM, and the second run must report the same value.
    std::filesystem::remove(state);
    const std::string write = Req(kRadio3, Msg::SegmentLimitWrite, {4, 0x15, 0x7C});
    const std::string written = Rep(kRadio3, Msg::SegmentLimitWritten, {4, 0x15, 0x7C});
    {
        SimProcess sim({"--state", state});
        SerialClient port(sim.device(), 57600);
        port.write(write);
        ASSERT_EQ(port.readUntil(written, 2000ms), written);
        sim.signal(SIGTERM);
        ASSERT_EQ(sim.waitExit(3000ms), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(state));
    {
        SimProcess sim({"--state", state});
        SerialClient port(sim.device(), 57600);
        port.write(Req(kRadio3, Msg::SegmentLimitRequest, {0}));
        const std::string limit4 = Rep(kRadio3, Msg::SegmentLimitReply, {4, 0x15, 0x7C});
        EXPECT_NE(port.readUntil(limit4, 2000ms).find(limit4), std::string::npos);
    }
    std::filesystem::remove(state);
}

TEST(SimProcess, BrokenStateFileIsAnError) {
    const std::string state = tempPath("broken");
    { std::ofstream(state) << "not a state\n"; }
    SimProcess sim({"--state", state});
    // A state file that cannot be read stops the program before it prints a device: no device
    // line, exit status 1, and the path named on standard error.
    EXPECT_EQ(sim.device(), "");
    EXPECT_EQ(sim.waitExit(3000ms), 1);
    EXPECT_NE(sim.stderrText().find(state), std::string::npos);
    std::filesystem::remove(state);
}

TEST(SimProcess, VanishAfterTakesTheDeviceAway) {
    SimProcess sim({"--vanish-after", "0.3"});
    const std::string device = sim.device();
    SerialClient port(device, 57600);
    const auto start = Clock::now();
    // With --vanish-after 0.3 the port must hang up no sooner than 200 ms (100 ms slack), the
    // process must end with 0 and the device node must be gone.
    EXPECT_TRUE(port.waitHangup(3000ms));
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_EQ(sim.waitExit(3000ms), 0);
    EXPECT_FALSE(std::filesystem::exists(device));
}

TEST(SimProcess, CloseAfterBytesCutsAReply) {
    SimProcess sim({"--close-after-bytes", "15"});
    SerialClient port(sim.device(), 57600);
    port.write(kPoll);
    // With the byte limit the reply is cut after the first 5 bytes of kStatus; then the port hangs
    // up and the process ends with 0.
    EXPECT_EQ(port.readUntil(kStatus, 2000ms), kStatus.substr(0, 5));
    EXPECT_TRUE(port.waitHangup(2000ms));
    EXPECT_EQ(sim.waitExit(3000ms), 0);
}

TEST(SimProcess, PacingTakesTheTimeOfTheWire) {
    SimProcess sim({"--pace"});
    SerialClient port(sim.device(), 57600);
    const std::string request = Req(kRadio1, Msg::AntennaNameRequest, {0});
    const std::string lastName =
        Rep(kRadio1, Msg::AntennaNameReply, {8, 'A', 'n', 't', 'e', 'n', 'n', 'a', ' ', '8', ' '});
    const auto start = Clock::now();
    port.write(request);
    const std::string got = port.readUntil(lastName, 3000ms);
    const auto took = Clock::now() - start;
    ASSERT_NE(got.find(lastName), std::string::npos);
    // 12 bytes in and 8 lines of 37 bytes out, 10 bits each at 57600 baud.
    const auto wire = std::chrono::microseconds((12 + got.size()) * 10'000'000 / 57600);
    EXPECT_GE(took, wire - 2ms) << got.size() << " bytes";
}

TEST(SimProcess, VerboseLogsToStandardErrorOnly) {
    // --verbose writes the traffic to standard error, while standard output still holds only the
    // device line.
    SimProcess sim({"--verbose"});
    SerialClient port(sim.device(), 57600);
    port.write(kPoll);
    ASSERT_NE(port.readUntil(kVersion, 2000ms).find(kVersion), std::string::npos);
    sim.signal(SIGTERM);
    ASSERT_EQ(sim.waitExit(3000ms), 0);
    EXPECT_NE(sim.stderrText().find("[R19T03H]\\r"), std::string::npos) << sim.stderrText();
    EXPECT_EQ(sim.moreStdout(), "");
}

// CPU time (user + system) the process has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may contain spaces, so parsing starts 2 characters after the
    // last ')', at field 3; fields 14 and 15 are user and system time.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// Waiting is done in poll(), never by spinning: after a change (with nothing to save it to)
// and a CI-V search, an idle half second costs next to no CPU.
TEST(SimProcess, IdleCostsNoCpu) {
    // A setup write starts a CI-V search of 100 ms; once the address-found reply arrives, 500 ms
    // of idling must cost fewer than 10 clock ticks of CPU.
    SimProcess sim({"--civ-delay", "100"});
    SerialClient port(sim.device(), 57600);
    port.write(Req(kRadio1, Msg::RadioSetupWrite, {2, 0, 0xFF, 0, 0, 0, 0, 0, 1}));
    const std::string found = Rep(kRadio1, Msg::CivAddressFound, {0x94});
    ASSERT_NE(port.readUntil(found, 2000ms).find(found), std::string::npos);
    const long before = cpuTicks(sim.pid());
    port.readFor(500ms);
    EXPECT_LT(cpuTicks(sim.pid()) - before, 10) << "clock ticks used while idle";
}

// An unknown option ends the program with status 2 before it prints a device, and the message
// names the option.
TEST(SimProcess, BadOptionExitsWithStatus2) {
    SimProcess sim({"--no-such-option"});
    EXPECT_EQ(sim.device(), "");
    EXPECT_EQ(sim.waitExit(3000ms), 2);
    EXPECT_NE(sim.stderrText().find("--no-such-option"), std::string::npos);
}

TEST(SimProcess, HelpGoesToStandardOutput) {
    // With --help the first line of standard output is the usage line, which SimProcess takes as
    // the device; the rest, gathered by waitExit, lists the options.
    SimProcess sim({"--help"});
    EXPECT_EQ(sim.device().rfind("Usage: ", 0), 0u);
    EXPECT_EQ(sim.waitExit(3000ms), 0);
    EXPECT_NE(sim.moreStdout().find("--exit-on-stdin-eof"), std::string::npos);
}

} // namespace
