// The boot loader, driven with the byte commands a programmer sends.

#include "BootLoader.h"

#include "Controller.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>
#include <random>

using namespace tq6;
using namespace tq6::sim;
using namespace tq6::simtest;
using namespace std::chrono_literals;

namespace {

// Each overload builds a command byte followed by zero, one or two raw argument bytes.
std::string cmd(char c) {
    return std::string(1, c);
}
std::string cmd(char c, std::uint8_t a) {
    return {c, static_cast<char>(a)};
}
std::string cmd(char c, std::uint8_t a, std::uint8_t b) {
    return {c, static_cast<char>(a), static_cast<char>(b)};
}
// 'A' takes the word address high byte first; for example, 0x7F80 becomes 'A', 0x7F, 0x80.
std::string setAddress(std::uint16_t word) {
    return cmd('A', word >> 8, word & 0xFF);
}

class BootLoaderTest : public ::testing::Test {
protected:
    // Every byte must be consumed, so input containing the exit command 'E' cannot go through
    // here. The loader's replies are returned as one string.
    std::string send(std::string_view bytes) {
        std::string out;
        EXPECT_EQ(loader.receive(bytes, out), bytes.size());
        return out;
    }

    // Fills the page buffer the way the configuration tool does (address 0, then 128 word
    // loads) and writes it to the page with word address `pageWord`.
    std::string writePage(std::uint16_t pageWord, const std::vector<std::uint8_t>& data) {
        // Address 0 first, so that the word loads fill buffer slots 0 to 127 in order. Each 'c'
        // sets a low byte and each 'C' the high byte, which also moves the address on.
        std::string in = setAddress(0);
        for (std::size_t i = 0; i < BootLoader::kPageBytes; i += 2)
            in += cmd('c', data[i]) + cmd('C', data[i + 1]);
        in += setAddress(pageWord) + cmd('m');
        return send(in);
    }

    std::vector<std::uint8_t> readWords(std::uint16_t word, std::size_t count) {
        // The reply is one '\r' for 'A' and then two bytes per 'R', high byte first. The loop
        // swaps each pair into flash order; for example, "\r\xAA\xBB" becomes {0xBB, 0xAA}.
        const std::string out = send(setAddress(word) + std::string(count, 'R'));
        EXPECT_EQ(out.size(), 1 + 2 * count);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i + 1 < out.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(out[i + 1])); // low byte comes second
            bytes.push_back(static_cast<std::uint8_t>(out[i]));
        }
        return bytes;
    }

    // seed + 7*i modulo 256: since 7 is odd, all 256 bytes of a page differ, so a misplaced byte
    // shows.
    static std::vector<std::uint8_t> pattern(std::uint8_t seed) {
        std::vector<std::uint8_t> data(BootLoader::kPageBytes);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(seed + i * 7);
        return data;
    }

    BootLoader loader;
};

TEST_F(BootLoaderTest, WritesAndReadsPagesLikeTheTool) {
    // 'P' (programming mode) and 'e' (erase) each answer '\r'.
    EXPECT_EQ(send("Pe"), "\r\r");
    const std::string acks = writePage(0x0000, pattern(1));
    EXPECT_EQ(acks, std::string(2 + 256 + 1, '\r')); // two addresses, 256 loads, one write
    writePage(0x0080, pattern(2));
    EXPECT_EQ(send("L"), "\r");
    EXPECT_EQ(readWords(0x0000, 128), pattern(1));
    EXPECT_EQ(readWords(0x0080, 128), pattern(2));
    // The third page was never written, so it still holds the erased value.
    EXPECT_EQ(readWords(0x0100, 128), std::vector<std::uint8_t>(256, 0xFF));
    // The flash itself holds the bytes at their byte addresses.
    EXPECT_EQ(loader.flash()[0x0100], pattern(2)[0]);
    EXPECT_EQ(loader.flash()[0x01FF], pattern(2)[255]);
    EXPECT_TRUE(loader.takeFlashChanged());
}

TEST_F(BootLoaderTest, LastPageAndAddressWrap) {
    send("e");
    // Word 0x7F80 is byte 0xFF00, the last 256-byte page of the flash.
    writePage(0x7F80, pattern(9));
    EXPECT_EQ(loader.flash()[0xFF00], pattern(9)[0]);
    // Reading past the last word goes on at word 0.
    const auto words = readWords(0x7FFF, 2);
    // Word 0x7FFF holds the page's last two bytes, 254 and 255; the second read has wrapped to
    // word 0, which is erased.
    EXPECT_EQ(words[0], pattern(9)[254]);
    EXPECT_EQ(words[1], pattern(9)[255]);
    EXPECT_EQ(words[2], 0xFF);
}

TEST_F(BootLoaderTest, EraseSetsEveryByteTo0xFF) {
    writePage(0x0000, std::vector<std::uint8_t>(256, 0x00));
    // Word 0x4000 is byte 0x8000, which the assertion below checks.
    writePage(0x4000, std::vector<std::uint8_t>(256, 0x12));
    ASSERT_EQ(loader.flash()[0x8000], 0x12);
    EXPECT_EQ(send("e"), "\r");
    EXPECT_EQ(loader.flash(), std::vector<std::uint8_t>(BootLoader::kFlashBytes, 0xFF));
}

TEST_F(BootLoaderTest, WritingWithoutEraseCanOnlyClearBits) {
    writePage(0x0080, std::vector<std::uint8_t>(256, 0xF0));
    writePage(0x0080, std::vector<std::uint8_t>(256, 0x3C));
    // Writing over unerased flash ANDs the bits: 0xF0 & 0x3C = 0x30.
    EXPECT_EQ(readWords(0x0080, 128), std::vector<std::uint8_t>(256, 0x30));
    send("e");
    writePage(0x0080, std::vector<std::uint8_t>(256, 0x3C));
    // After an erase, the same write gives exactly 0x3C.
    EXPECT_EQ(readWords(0x0080, 128), std::vector<std::uint8_t>(256, 0x3C));
}

TEST_F(BootLoaderTest, PageBufferIsBlankAfterAPageWrite) {
    send("e");
    writePage(0x0000, pattern(3));
    // A second page write without new loads writes a blank buffer: page 1 stays erased.
    send(setAddress(0x0080) + "m");
    EXPECT_EQ(readWords(0x0080, 128), std::vector<std::uint8_t>(256, 0xFF));
}

TEST_F(BootLoaderTest, AddressMovesOnAfterHighByteAndRead) {
    send(setAddress(0x1234));
    // 'A' sets the word address. 'c' leaves it, while 'C' and each 'R' move it on by one word.
    EXPECT_EQ(loader.wordAddress(), 0x1234);
    send(cmd('c', 1));
    EXPECT_EQ(loader.wordAddress(), 0x1234);
    send(cmd('C', 2));
    EXPECT_EQ(loader.wordAddress(), 0x1235);
    send("RR");
    EXPECT_EQ(loader.wordAddress(), 0x1237);
    send("m"); // a page write leaves the address alone
    EXPECT_EQ(loader.wordAddress(), 0x1237);
}

TEST_F(BootLoaderTest, BufferSlotFollowsTheLowAddressBits) {
    send("e");
    // Load only word 5 of the buffer (address 0x0105 -> slot 5) and write page 0x0100.
    send(setAddress(0x0105) + cmd('c', 0xAB) + cmd('C', 0xCD) + setAddress(0x0100) + "m");
    const auto page = readWords(0x0100, 128);
    for (std::size_t i = 0; i < page.size(); ++i)
        EXPECT_EQ(page[i], i == 10 ? 0xAB : i == 11 ? 0xCD : 0xFF) << i;
}

TEST_F(BootLoaderTest, ProgrammingModeFollowsPAndL) {
    EXPECT_FALSE(loader.programmingMode());
    send("P");
    EXPECT_TRUE(loader.programmingMode());
    send("L");
    EXPECT_FALSE(loader.programmingMode());
}

TEST_F(BootLoaderTest, ExitStopsConsumingAtE) {
    std::string out;
    // receive returns how many bytes it consumed: 'P' and 'E' are taken, and "[R19" is left for
    // whoever reads next.
    EXPECT_EQ(loader.receive("PE[R19", out), 2u);
    EXPECT_EQ(out, "\r\r");
    EXPECT_TRUE(loader.exitRequested());
    // reset clears the exit request, so the loader can take commands again.
    loader.reset();
    EXPECT_FALSE(loader.exitRequested());
}

TEST_F(BootLoaderTest, CommandArgumentsMayArriveInPieces) {
    send("e");
    // Each byte arrives in its own call. 'R' and 'e' sit in argument positions, so they are stored
    // as data rather than run as a read and an erase.
    for (char c : setAddress(0x0080) + cmd('c', 'R') + cmd('C', 'e') + setAddress(0x0080) + "m")
        send(std::string(1, c));
    EXPECT_EQ(loader.flash()[0x100], 'R');
    EXPECT_EQ(loader.flash()[0x101], 'e');
}

// One identification command and the exact reply expected from a fresh loader.
struct IdentCase {
    const char* name;
    std::string command;
    std::string reply;
};

std::ostream& operator<<(std::ostream& os, const IdentCase& c) {
    return os << c.name;
}

class Identification : public ::testing::TestWithParam<IdentCase> {};

TEST_P(Identification, AnswersLikeAnAvr109Loader) {
    BootLoader loader;
    std::string out;
    // A new loader for each row, so no state carries over from the row before.
    loader.receive(GetParam().command, out);
    EXPECT_EQ(out, GetParam().reply);
}

// Replies that hold NUL are built with an explicit length. 'b' answers 'Y' and the block size
// 0x0100 (256) high byte first. 'l' acknowledges and a later 'r' reads back the lock bits it set.
// An escape byte produces no reply at all. A block read of memory 'E' is refused with '?'.
INSTANTIATE_TEST_SUITE_P(
    Commands, Identification,
    ::testing::Values(
        IdentCase{"SoftwareId", "S", "AVRBOOT"}, IdentCase{"SoftwareVersion", "V", "10"},
        IdentCase{"HardwareVersion", "v", "10"}, IdentCase{"ProgrammerType", "p", "S"},
        IdentCase{"AutoIncrement", "a", "Y"},
        IdentCase{"BlockSize256", "b", std::string("Y\x01\x00", 3)},
        IdentCase{"DeviceCodes", "t", std::string("\x74\x00", 2)},
        IdentCase{"SelectDevice", "T\x74", "\r"}, IdentCase{"LedOnOff", "x\x01y\x01", "\r\r"},
        IdentCase{"SignatureLastByteFirst", "s", "\x09\x96\x1E"}, IdentCase{"LowFuse", "F", "\xF7"},
        IdentCase{"HighFuse", "N", "\xD8"}, IdentCase{"ExtendedFuse", "Q", "\xFD"},
        IdentCase{"LockBits", "r", "\xFF"},
        IdentCase{"WriteLockBits",
                  "l\xFC"
                  "r",
                  "\r\xFC"},
        IdentCase{"EscapeIgnored", "\x1B", ""}, IdentCase{"UnknownCommand", "Z", "?"},
        IdentCase{"UniversalSignatureByte", std::string(".\x30\x00\x01\x00", 5), "\x96\r"},
        IdentCase{"UniversalHighFuse", std::string(".\x58\x08\x00\x00", 5), "\xD8\r"},
        IdentCase{"OldUniversalLowFuse", std::string(":\x50\x00\x00", 4), "\xF7\r"},
        IdentCase{"BlockReadOtherMemory",
                  std::string("g\x00\x02"
                              "E",
                              4),
                  "?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootLoaderBlocks, BlockLoadWritesAndBlockReadReadsBack) {
    BootLoader loader;
    std::string out;
    // 'B', the size 0x0100 high byte first, memory 'F', then 256 data bytes running from 255 down
    // to 0.
    std::string block = std::string("B\x01\x00"
                                    "F",
                                    4);
    for (int i = 0; i < 256; ++i)
        block += static_cast<char>(255 - i);
    // A std::string on the left: GCC 12 at -O3 reports a false overlap for "literal" + string.
    loader.receive(std::string("e") + setAddress(0x0080) + block + setAddress(0x0080), out);
    // Four acknowledgements: the erase, each of the two addresses, and the block. The second 'A'
    // resets the address after the block moved it on.
    EXPECT_EQ(out, "\r\r\r\r");
    EXPECT_EQ(loader.wordAddress(), 0x0080);
    out.clear();
    loader.receive(std::string("g\x01\x00"
                               "F",
                               4),
                   out);
    EXPECT_EQ(out, block.substr(4));
    // The block read of 256 bytes, which is 128 words, moves the address from 0x0080 to 0x0100.
    EXPECT_EQ(loader.wordAddress(), 0x0100);
    // The first data byte, 255, sits at word 0x0080, which is byte 0x0100.
    EXPECT_EQ(loader.flash()[0x0100], 255);
}

TEST(BootLoaderBlocks, BlockCrossingAPageWritesBothPages) {
    BootLoader loader;
    std::string out;
    // Word 0x007F is the last word of page 0 (bytes 0xFE and 0xFF), so the four bytes end on the
    // first word of page 1.
    loader.receive(std::string("e") + setAddress(0x007F) +
                       std::string("B\x00\x04"
                                   "F"
                                   "\x01\x02\x03\x04",
                                   8),
                   out);
    // The erase, the address and the block each answer once.
    EXPECT_EQ(out, "\r\r\r");
    EXPECT_EQ(loader.flash()[0xFE], 1);
    EXPECT_EQ(loader.flash()[0xFF], 2);
    EXPECT_EQ(loader.flash()[0x100], 3);
    EXPECT_EQ(loader.flash()[0x101], 4);
}

TEST(BootLoaderBlocks, OtherMemoryIsRefusedAfterItsData) {
    BootLoader loader;
    std::string out;
    loader.receive(std::string("B\x00\x02"
                               "E"
                               "PP"
                               "S",
                               7),
                   out);
    // The block of memory 'E' carries data "PP"; those two bytes are swallowed, then the block is
    // refused with '?', and the 'S' after it is answered.
    EXPECT_EQ(out, "?AVRBOOT"); // the data bytes are not taken for commands
}

TEST(BootLoaderBlocks, TurnedOffLeavesOneCommandPerByte) {
    BootLoaderOptions o;
    // BlockSize 0 turns block transfer off: 'b' answers 'N' and 'g' becomes an unknown command.
    o.BlockSize = 0;
    BootLoader loader(o);
    std::string out;
    loader.receive("bg", out);
    EXPECT_EQ(out, "N?");
}

TEST(BootLoaderFaults, RefusesCommandsAfterTheGivenCount) {
    BootLoaderOptions o;
    o.NakAfter = 3;
    BootLoader loader(o);
    std::string out;
    loader.receive("Pe" + cmd('A', 0, 0x80) + cmd('c', 0) + "m", out);
    // The first three commands ('P', 'e', 'A') are answered with '\r', and the 'c' and 'm' after
    // them get '?'. Because 'A' was among the first three, the address is still set.
    EXPECT_EQ(out, "\r\r\r??");
    EXPECT_EQ(loader.wordAddress(), 0x0080);
    EXPECT_EQ(loader.flash()[0x100], 0xFF); // the refused write did not happen
    // Reads are not acknowledged commands and still work.
    out.clear();
    loader.receive("R", out);
    // An erased word reads back as 0xFF 0xFF.
    EXPECT_EQ(out, "\xFF\xFF");
}

TEST(BootLoaderFaults, CorruptReadbackInvertsOneByte) {
    BootLoaderOptions o;
    // Byte 0x0103 is the high byte of word 0x0081, which is made of bytes 0x0102 and 0x0103.
    o.CorruptReadbackAt = 0x0103;
    BootLoader loader(o);
    std::string out;
    loader.receive(std::string("e") + setAddress(0x0080) + "RR", out);
    // The two acknowledgements come first, then word 0x80 as FF FF. Word 0x81 follows high byte
    // first, and its high byte, inverted, reads as 0x00.
    EXPECT_EQ(out, std::string("\r\r\xFF\xFF\x00\xFF", 6)); // word 0x81: high byte 0x103
    // Only the readback is changed; the stored byte stays erased.
    EXPECT_EQ(loader.flash()[0x0103], 0xFF);
}

// The Program button and the line speed, seen through the whole controller.
TEST(ProgramButton, PressSendsThePromptAndStartsTheLoader) {
    Controller c;
    // The press answers "@" at once and switches the controller into the boot loader.
    EXPECT_EQ(c.pressProgramButton(), "@");
    EXPECT_EQ(c.mode(), Controller::Mode::BootLoader);
    EXPECT_EQ(c.feed("S"), "AVRBOOT");
    // Device messages mean nothing to the boot loader.
    // '[' and the rest are unknown commands, 'R' reads a word, 'T' takes '0' as its argument.
    EXPECT_EQ(c.feed("[R19T03H]\r"), std::string("?\xFF\xFF??\r????", 10));
    EXPECT_EQ(c.mode(), Controller::Mode::BootLoader);
}

TEST(ProgramButton, PressedAutomaticallyAfterTheSwitchTo19200) {
    ControllerOptions o;
    o.PressDelay = 500ms;
    Controller c(o);
    c.setLineSpeed(57600);
    // At 57600 nothing is scheduled.
    EXPECT_EQ(c.nextEventIn(), std::nullopt);
    c.advance(1s);
    c.setLineSpeed(19200);
    // Switching to 19200 schedules the press exactly PressDelay (500 ms) later.
    EXPECT_EQ(c.nextEventIn(), SimTime(500ms));
    EXPECT_EQ(c.advance(499ms), "");
    EXPECT_EQ(c.mode(), Controller::Mode::Firmware);
    // The remaining 1 ms reaches the scheduled time: the press happens and sends "@".
    EXPECT_EQ(c.advance(1ms), "@");
    EXPECT_EQ(c.mode(), Controller::Mode::BootLoader);
    EXPECT_EQ(c.advance(10s), ""); // once only
}

TEST(ProgramButton, NoAutomaticPressWhenTheSpeedLeaves19200First) {
    ControllerOptions o;
    o.PressDelay = 500ms;
    Controller c(o);
    c.setLineSpeed(57600);
    c.setLineSpeed(19200);
    c.advance(200ms);
    // Leaving 19200 before the 500 ms have passed cancels the pending press.
    c.setLineSpeed(57600);
    EXPECT_EQ(c.advance(10s), "");
}

TEST(ProgramButton, ZeroDelayMeansOnlyOnRequest) {
    ControllerOptions o;
    o.PressDelay = SimTime{0};
    Controller c(o);
    c.setLineSpeed(57600);
    c.setLineSpeed(19200);
    // With a zero delay, switching to 19200 schedules nothing; only pressProgramButton enters the
    // loader.
    EXPECT_EQ(c.nextEventIn(), std::nullopt);
    EXPECT_EQ(c.advance(60s), "");
}

TEST(ProgramButton, LeavingTheLoaderSpeedStartsTheFirmware) {
    Controller c;
    c.setLineSpeed(19200);
    c.pressProgramButton();
    // Leaving the loader's speed while in the loader starts the firmware, which then answers a
    // radio setup request.
    c.setLineSpeed(57600);
    EXPECT_EQ(c.mode(), Controller::Mode::Firmware);
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::RadioSetupRequest)),
              Rep(kRadio1, Msg::RadioSetupReply, {0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ProgramButton, ExitCommandHandsTheRestToTheFirmware) {
    Controller c;
    c.pressProgramButton();
    // 'E' is answered with '\r', and the rest of the same feed goes to the firmware, just as
    // receive stops consuming at 'E'.
    EXPECT_EQ(c.feed(std::string("E") + Req(kRadio1, Msg::RadioSetupRequest)),
              std::string("\r") + Rep(kRadio1, Msg::RadioSetupReply, {0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ProgramButton, PressingAgainRestartsTheLoader) {
    Controller c;
    c.pressProgramButton();
    // The trailing 'A' leaves an address command waiting for its argument bytes.
    c.feed(std::string("P") + setAddress(0x0040) + std::string(1, 'A')); // an unfinished command
    EXPECT_EQ(c.pressProgramButton(), "@");
    EXPECT_FALSE(c.bootLoader().programmingMode());
    // The second press drops the pending command, leaves programming mode and sets the address
    // back to 0.
    EXPECT_EQ(c.bootLoader().wordAddress(), 0);
    EXPECT_EQ(c.feed("S"), "AVRBOOT");
}

// Random bytes, block commands with any size among them, never crash the boot loader; and it
// still answers afterwards.
TEST(BootLoaderRobustness, RandomInputNeverBreaksIt) {
    // A fixed seed makes each run feed the same bytes. About three bytes in ten are drawn from the
    // command letters, so commands and their arguments come up often among the random bytes.
    std::mt19937 rng(9100);
    std::uniform_int_distribution<int> byte(0, 255), len(1, 64), pick(0, 9);
    const std::string commands = "ABgcCmRe.:PLET";
    std::uniform_int_distribution<std::size_t> command(0, commands.size() - 1);
    BootLoader loader;
    std::string out;
    for (int i = 0; i < 20000; ++i) {
        std::string in;
        for (int k = len(rng); k > 0; --k)
            in += pick(rng) < 3 ? commands[command(rng)] : static_cast<char>(byte(rng));
        out.clear();
        std::size_t used = 0;
        while (used < in.size()) {
            // receive may stop early at 'E', so the loop calls it again on the remainder. After an
            // exit request the loader is reset so that it keeps consuming input.
            used += loader.receive(std::string_view(in).substr(used), out);
            if (loader.exitRequested())
                loader.reset();
        }
        // Whatever arrives, the flash keeps its full size.
        ASSERT_EQ(loader.flash().size(), BootLoader::kFlashBytes);
    }
    // After a reset, which drops any half-received command or block, it answers as usual.
    loader.reset();
    out.clear();
    loader.receive("S", out);
    EXPECT_EQ(out, "AVRBOOT");
}

TEST(ProgramButton, StartInBootLoaderOption) {
    ControllerOptions o;
    o.StartInBootLoader = true;
    Controller c(o);
    EXPECT_EQ(c.mode(), Controller::Mode::BootLoader);
    // A loader started by the option answers the programmer type 'p' at once with "S", with no
    // press needed.
    EXPECT_EQ(c.feed("p"), "S");
}

} // namespace
