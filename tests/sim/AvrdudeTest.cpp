// An outside check of the boot loader: avrdude, as an AVR910 programmer, writes a HEX file
// into tq6-sim and reads it back.

#include "Controller.h"
#include "SimProcess.h"
#include "StateFile.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace tq6;
using namespace tq6::simtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Avrdude : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(TQ6_AVRDUDE).empty())
            GTEST_SKIP() << "avrdude is not installed";
        dir = fs::temp_directory_path() / ("tq6-avrdude-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // 1500 bytes: five full pages and a partial one, never ending in 0xFF so that a
        // read-back (which drops trailing 0xFF) has the same length.
        std::mt19937 rng(6442);
        image.resize(1500);
        for (auto& b : image)
            b = static_cast<char>(rng() % 255);
        std::ofstream(dir / "in.bin", std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        ASSERT_EQ(run(TQ6_OBJCOPY " -I binary -O ihex in.bin in.hex"), 0);
    }

    void TearDown() override {
        if (!dir.empty())
            fs::remove_all(dir);
    }

    int run(const std::string& command) {
        const std::string line =
            "cd '" + dir.string() + "' && timeout 60 " + command + " >>log.txt 2>&1";
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int avrdude(const std::string& device, const std::string& operations) {
        return run(std::string(TQ6_AVRDUDE) + " -c avr910 -p m644 -b 19200 -P " + device + " " +
                   operations);
    }

    std::string log() const { return readFile(dir / "log.txt"); }

    // The flash as the simulator saved it when it stopped.
    std::vector<std::uint8_t> savedFlash(SimProcess& sim) {
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.waitExit(3000ms), 0);
        sim::Controller c;
        std::string error;
        EXPECT_TRUE(sim::LoadStateFile((dir / "state").string(), c, error)) << error;
        return c.bootLoader().flash();
    }

    void expectImageAtStart(const std::vector<std::uint8_t>& flash) {
        ASSERT_EQ(flash.size(), 0x10000u);
        EXPECT_TRUE(
            std::equal(image.begin(), image.end(), flash.begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()),
                                flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }

    fs::path dir;
    std::string image;
};

TEST_F(Avrdude, WritesAndReadsBackWithBlockTransfers) {
    SimProcess sim(
        {"--start-in-bootloader", "--press-delay", "0", "--state", (dir / "state").string()});
    ASSERT_FALSE(sim.device().empty());
    ASSERT_EQ(avrdude(sim.device(), "-U flash:w:in.hex:i -U flash:r:out.hex:i"), 0) << log();
    EXPECT_NE(log().find("device signature = 0x1e9609"), std::string::npos) << log();
    EXPECT_NE(log().find("1500 bytes of flash verified"), std::string::npos) << log();
    ASSERT_EQ(run(TQ6_OBJCOPY " -I ihex -O binary out.hex out.bin"), 0);
    EXPECT_EQ(readFile(dir / "out.bin"), image);
    expectImageAtStart(savedFlash(sim));
}

// One command per byte, as the configuration tool programs: "c", "C", "m" and "R".
TEST_F(Avrdude, WritesAndVerifiesWithByteCommands) {
    SimProcess sim({"--start-in-bootloader", "--press-delay", "0", "--no-block-mode", "--state",
                    (dir / "state").string()});
    ASSERT_EQ(avrdude(sim.device(), "-U flash:w:in.hex:i"), 0) << log();
    EXPECT_NE(log().find("1500 bytes of flash verified"), std::string::npos) << log();
    expectImageAtStart(savedFlash(sim));
}

// The verification really reads the flash back: one byte read wrong is noticed.
TEST_F(Avrdude, CorruptReadbackFailsVerification) {
    SimProcess sim({"--start-in-bootloader", "--press-delay", "0", "--corrupt-readback", "0x2A7"});
    EXPECT_NE(avrdude(sim.device(), "-U flash:w:in.hex:i"), 0);
    EXPECT_NE(log().find("0x02a7"), std::string::npos) << log();
}

} // namespace
