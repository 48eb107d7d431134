// Saving and loading what the controller keeps over a power cycle.

#include "StateFile.h"

#include "Controller.h"
#include "SimTestUtil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tq6;
using namespace tq6::sim;
using namespace tq6::simtest;

namespace {

// Changes something in every part of what the controller keeps.
void makeChanges(Controller& c) {
    // Each kind of record goes to its own radio address: setup to radio 1, antenna table to radio
    // 2, name to radio 3, relay table and segment limit to radio 4. The saved text therefore holds
    // entries for several radios.
    c.feed(Req(kRadio1, Msg::RadioSetupWrite, {2, 3, 0x94, 1, 0, 0, 1, 3, 3}));
    c.feed(Req(kRadio2, Msg::AntennaTableWrite, {8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0}));
    c.feed(Req(kRadio3, Msg::AntennaNameWrite, {4, 'B', 'e', 'a', 'm'}));
    c.feed(Req(kRadio4, Msg::RelayTableWrite, {9, 0xBE, 0xEF}));
    c.feed(Req(kRadio4, Msg::SegmentLimitWrite, {12, 0xC3, 0x50}));
    // The program button is pressed before the raw byte string below. That string is built with an
    // explicit length of 14 because it holds zero bytes, and the const char* constructor would
    // stop at the first of them.
    c.pressProgramButton();
    // Word 0x0200 (byte 0x0400) gets "AB"; the lock bits are programmed.
    c.feed(std::string("e"
                       "A\x00\x00"
                       "cA"
                       "CB"
                       "A\x02\x00"
                       "m"
                       "l\xFC",
                       14));
    // The power cycle comes last, so every test saves, loads and compares the controller as it
    // stands after a restart.
    c.powerCycle();
}

// Beyond equal config and flash, the loaded controller must save to the very same text. The lock
// bits and byte 0x400 are checked on their own because they come from the boot-loader byte stream,
// not from frames.
TEST(StateFile, RoundTripKeepsEverything) {
    Controller saved;
    makeChanges(saved);
    const std::string text = SaveState(saved);
    Controller loaded;
    std::string error;
    ASSERT_TRUE(LoadState(text, loaded, error)) << error;
    EXPECT_EQ(loaded.config(), saved.config());
    EXPECT_EQ(loaded.bootLoader().flash(), saved.bootLoader().flash());
    EXPECT_EQ(loaded.bootLoader().lockBits(), 0xFC);
    EXPECT_EQ(loaded.bootLoader().flash()[0x400], 'A');
    EXPECT_EQ(SaveState(loaded), text);
}

// A flash line is counted wherever "\nflash " occurs. makeChanges writes one page, so exactly one
// line is expected, and it starts at 0400 with 41, the hex of the 'A' written there.
TEST(StateFile, OnlyWrittenPagesAreListed) {
    Controller c;
    makeChanges(c);
    const std::string text = SaveState(c);
    std::size_t pages = 0;
    for (std::size_t p = text.find("\nflash "); p != std::string::npos;
         p = text.find("\nflash ", p + 1))
        ++pages;
    EXPECT_EQ(pages, 1u);
    EXPECT_NE(text.find("\nflash 0400 41"), std::string::npos);
}

// Loading the factory text into a changed controller must give back factory config and flash, so a
// load replaces values rather than keeping them.
TEST(StateFile, FactoryStateRoundTrips) {
    Controller fresh;
    Controller loaded;
    makeChanges(loaded);
    std::string error;
    ASSERT_TRUE(LoadState(SaveState(fresh), loaded, error)) << error;
    EXPECT_EQ(loaded.config(), fresh.config());
    EXPECT_EQ(loaded.bootLoader().flash(), fresh.bootLoader().flash());
}

// Only radio 2's relay line is given. Radio 1's setup, changed by makeChanges, reads back as the
// factory setup ending in 1. Band 12's relay request returns the last of the twelve words, FFFF.
TEST(StateFile, MissingEntriesKeepFactoryValues) {
    Controller c;
    makeChanges(c);
    std::string error;
    ASSERT_TRUE(LoadState("tq6-sim-state 1\nradio 2 relays 0000 0000 0000 0000 0000 0000 0000 "
                          "0000 0000 0000 0000 FFFF\n",
                          c, error))
        << error;
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::RadioSetupRequest)),
              Rep(kRadio1, Msg::RadioSetupReply, {0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(c.feed(Req(kRadio2, Msg::RelayTableRequest, {12})),
              Rep(kRadio2, Msg::RelayTableReply, {12, 0xFF, 0xFF}));
}

class BadState : public ::testing::TestWithParam<const char*> {};

// Config and flash are copied before the call and compared after it. A text refused on a later
// line must not leave earlier lines applied, and every refusal must fill in error.
TEST_P(BadState, IsRefusedAndChangesNothing) {
    Controller c;
    makeChanges(c);
    const auto config = c.config();
    const auto flash = c.bootLoader().flash();
    std::string error;
    EXPECT_FALSE(LoadState(GetParam(), c, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(c.config(), config);
    EXPECT_EQ(c.bootLoader().flash(), flash);
}

INSTANTIATE_TEST_SUITE_P(Texts, BadState,
                         ::testing::Values("", "something else\n", "tq6-sim-state 2\n",
                                           "tq6-sim-state 1\nradio 5 setup 000000000000000001\n",
                                           "tq6-sim-state 1\nradio 0 setup 000000000000000001\n",
                                           "tq6-sim-state 1\nradio 1 setup 0000000000000000\n",
                                           "tq6-sim-state 1\nradio 1 setup 00000000000000000G\n",
                                           "tq6-sim-state 1\nradio 1 name 9 41414141414141414141\n",
                                           "tq6-sim-state 1\nradio 1 relays 0000\n",
                                           "tq6-sim-state 1\nradio 1 colour blue\n",
                                           "tq6-sim-state 1\nlock 1\n",
                                           "tq6-sim-state 1\nflash 0080 00\n",
                                           "tq6-sim-state 1\nflash 0100 00\n",
                                           "tq6-sim-state 1\nbananas\n"));

// The directory name carries the process id so concurrent runs do not share a file. A missing file
// loads as factory state, a save leaves no .tmp file behind, a load error names the path, and a
// save into a directory that does not exist fails.
TEST(StateFile, FilesAreWrittenAndReadBack) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tq6-sim-state-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "state.txt").string();
    std::string error;

    Controller c;
    ASSERT_TRUE(LoadStateFile(path, c, error)) << "a missing file is the factory state";
    Controller saved;
    makeChanges(saved);
    ASSERT_TRUE(SaveStateFile(path, saved, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    ASSERT_TRUE(LoadStateFile(path, c, error)) << error;
    EXPECT_EQ(c.config(), saved.config());

    std::ofstream(path) << "garbage\n";
    EXPECT_FALSE(LoadStateFile(path, c, error));
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_FALSE(SaveStateFile((dir / "no" / "such" / "dir").string(), saved, error));
    std::filesystem::remove_all(dir);
}

} // namespace
