// The tq6-sim command line.

#include "SimOptions.h"

#include <gtest/gtest.h>

using namespace tq6::sim;
using namespace std::chrono_literals;

namespace {

// Hands every element to ParseCommandLine as an argument with no program name put first; the
// one-element calls with "--bootloader-nak" and "-h" show that each element is read as an option.
bool parse(std::vector<const char*> args, SimOptions& o, std::string& error) {
    return ParseCommandLine(static_cast<int>(args.size()), args.data(), o, error);
}

// Fixes the defaults other tests rely on: no pacing, no help, a 2 s press delay, a 3 s CI-V search
// and seed 1.
TEST(SimOptions, DefaultsWithoutArguments) {
    SimOptions o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error));
    EXPECT_FALSE(o.Pace);
    EXPECT_FALSE(o.Help);
    EXPECT_EQ(o.Controller.PressDelay, SimTime(2s));
    EXPECT_EQ(o.Controller.Firmware.CivSearchTime, SimTime(3s));
    EXPECT_EQ(o.Controller.Faults.Seed, 1u);
}

TEST(SimOptions, EveryOptionIsTakenAndDocumented) {
    SimOptions o;
    std::string error;
    // Mixes the separate-value form ("--state /tmp/s") and the joined form ("--link=/tmp/l"), and
    // every value here lies inside its accepted range.
    const std::vector<const char*> args = {"--verbose",
                                           "--pace",
                                           "--state",
                                           "/tmp/s",
                                           "--link=/tmp/l",
                                           "--exit-on-stdin-eof",
                                           "--press-delay",
                                           "250",
                                           "--start-in-bootloader",
                                           "--no-block-mode",
                                           "--civ-delay=100",
                                           "--civ-address",
                                           "5E",
                                           "--firmware-version",
                                           "v9",
                                           "--drop-replies",
                                           "0.25",
                                           "--corrupt-replies=0.5",
                                           "--noise",
                                           "1",
                                           "--wrong-address",
                                           "--silent-after",
                                           "1.5",
                                           "--bootloader-nak-after",
                                           "7",
                                           "--corrupt-readback",
                                           "0x1A3",
                                           "--close-after-bytes",
                                           "1000",
                                           "--vanish-after=2",
                                           "--seed",
                                           "42"};
    ASSERT_TRUE(parse(args, o, error)) << error;
    const auto& c = o.Controller;
    const auto& f = c.Faults;
    EXPECT_TRUE(o.Verbose);
    EXPECT_TRUE(o.Pace);
    EXPECT_EQ(o.StatePath, "/tmp/s");
    EXPECT_EQ(o.LinkPath, "/tmp/l");
    EXPECT_TRUE(o.ExitOnStdinEof);
    // Plain numbers for delays are milliseconds: "250" gives 250 ms here, and "100" for
    // --civ-delay gives 100 ms.
    EXPECT_EQ(c.PressDelay, SimTime(250ms));
    EXPECT_TRUE(c.StartInBootLoader);
    // --no-block-mode shows up as a bootloader block size of 0.
    EXPECT_EQ(c.BootLoaderBlockSize, 0);
    EXPECT_EQ(c.Firmware.CivSearchTime, SimTime(100ms));
    // The CI-V address is read as hexadecimal: "5E" gives 0x5E.
    EXPECT_EQ(c.Firmware.CivFoundAddress, 0x5E);
    EXPECT_EQ(c.Firmware.VersionText, "v9");
    EXPECT_DOUBLE_EQ(f.DropReplies, 0.25);
    EXPECT_DOUBLE_EQ(f.CorruptReplies, 0.5);
    EXPECT_DOUBLE_EQ(f.Noise, 1.0);
    EXPECT_TRUE(f.WrongAddress);
    // --silent-after and --vanish-after take seconds with fractions allowed: 1.5 gives 1500 ms and
    // 2 gives 2 s.
    EXPECT_EQ(f.SilentAfter, SimTime(1500ms));
    EXPECT_EQ(f.BootLoaderNakAfter, 7u);
    // --corrupt-readback accepts a 0x prefix: 0x1A3 is 419.
    EXPECT_EQ(f.CorruptReadbackAt, 0x1A3);
    EXPECT_EQ(f.CloseAfterBytes, 1000u);
    EXPECT_EQ(f.VanishAfter, SimTime(2s));
    EXPECT_EQ(f.Seed, 42u);

    // Each option used above must appear in the usage text as two spaces, its name and a space,
    // that is, at the start of its own indented entry. For "--link=/tmp/l" the name is cut at '='
    // to "--link", and values such as "250" are skipped because only arguments starting with '-'
    // are checked.
    const std::string usage = UsageText("tq6-sim");
    for (const char* a : args)
        if (a[0] == '-') {
            const std::string name = std::string(a).substr(0, std::string(a).find('='));
            EXPECT_NE(usage.find("  " + name + " "), std::string::npos) << name;
        }
    // --help and --bootloader-nak are not in the list above, so they are checked separately,
    // without the leading spaces.
    for (const char* name : {"--help", "--bootloader-nak"})
        EXPECT_NE(usage.find(std::string(name) + " "), std::string::npos) << name;
}

// The bare flag sets BootLoaderNakAfter to 0; the same SimOptions is then parsed again with the
// short "-h".
TEST(SimOptions, NakFlagRefusesFromTheStart) {
    SimOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--bootloader-nak"}, o, error));
    EXPECT_EQ(o.Controller.Faults.BootLoaderNakAfter, 0u);
    ASSERT_TRUE(parse({"-h"}, o, error));
    EXPECT_TRUE(o.Help);
}

class BadArguments : public ::testing::TestWithParam<std::vector<std::string>> {};

// Every list must fail and leave a non-empty reason; the strings belong to the test parameter, so
// their c_str pointers stay valid through the parse.
TEST_P(BadArguments, AreRefusedWithAReason) {
    SimOptions o;
    std::string error;
    std::vector<const char*> args;
    for (const auto& a : GetParam())
        args.push_back(a.c_str());
    EXPECT_FALSE(parse(args, o, error));
    EXPECT_FALSE(error.empty());
}

// The cases cover an unknown option, a stray word, a missing or empty value, a value given to a
// flag, probabilities outside 0 to 1, non-numbers including nan, a negative or suffixed delay, an
// address above one byte (hex 100 is 256), a readback address above 0xFFFF and a seed of 2^32, one
// more than a 32-bit unsigned holds.
INSTANTIATE_TEST_SUITE_P(
    Lists, BadArguments,
    ::testing::Values(std::vector<std::string>{"--frobnicate"}, std::vector<std::string>{"stray"},
                      std::vector<std::string>{"--state"}, std::vector<std::string>{"--state="},
                      std::vector<std::string>{"--pace=1"},
                      std::vector<std::string>{"--drop-replies", "1.5"},
                      std::vector<std::string>{"--noise", "-0.1"},
                      std::vector<std::string>{"--noise", "x"},
                      std::vector<std::string>{"--press-delay", "-5"},
                      std::vector<std::string>{"--press-delay", "2s"},
                      std::vector<std::string>{"--civ-address", "100"},
                      std::vector<std::string>{"--corrupt-readback", "0x10000"},
                      std::vector<std::string>{"--silent-after", "nan"},
                      std::vector<std::string>{"--seed", "4294967296"}));

} // namespace
