#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq6::sim {

struct BootLoaderOptions {
    // Acknowledge this many commands normally, then answer every command that would be
    // acknowledged with "?" instead (and not carry it out). Negative: never.
    int NakAfter = -1;
    // Byte address whose value is returned inverted by every read ("R").
    std::optional<std::uint16_t> CorruptReadbackAt;
    // Size announced for block transfers ("b", "B", "g"); 0 turns them off, so a programmer
    // falls back to one command per byte.
    std::uint16_t BlockSize = 256;
};

// The controller's self-programming boot loader: an AVR109-style command interpreter over a
// 64 KiB flash with 256-byte pages, the size and page layout of an ATmega644.
//
// Flash behaves like the real thing: a page write can only clear bits, so writing a page that
// was not erased stores the AND of old and new contents; only "e" (chip erase) sets bits back
// to 1. The temporary page buffer is indexed by the low seven bits of the word address, starts
// out all 0xFF and is blank again after every page write, as on the chip.
//
// Besides the commands the configuration tool uses (P e A c C m L R E), it answers the
// identification and fuse commands an AVR910/AVR109 programmer asks for and, unless turned
// off, the block transfers "B" (load a block into the page buffer and write it) and "g" (read
// a block), so standard programming software can be pointed at it. Flash is the only memory
// type; a block for any other memory is refused with "?".
class BootLoader {
public:
    static constexpr std::size_t kFlashBytes = 0x10000;
    static constexpr std::size_t kPageBytes = 256;
    static constexpr std::size_t kPageWords = kPageBytes / 2;
    static constexpr char kPrompt = '@';
    static constexpr char kAck = '\r';
    static constexpr char kNak = '?';

    // What the chip reports about itself (ATmega644).
    static constexpr std::uint8_t kSignature[3] = {0x1E, 0x96, 0x09};
    static constexpr std::uint8_t kDeviceCode = 0x74;
    static constexpr char kSoftwareId[] = "AVRBOOT";
    static constexpr std::uint8_t kLowFuse = 0xF7;
    static constexpr std::uint8_t kHighFuse = 0xD8;     // 4 KiB boot section, reset into it
    static constexpr std::uint8_t kExtendedFuse = 0xFD; // brown-out at 2.7 V
    static constexpr std::uint8_t kFactoryLockBits = 0xFF;
    static constexpr std::uint8_t kCalibration = 0xA5;

    explicit BootLoader(BootLoaderOptions options = {});

    // Entered from reset with the Program button held: command parser idle, address 0, page
    // buffer blank, programming mode off. Flash and lock bits are kept.
    void reset();

    // Bytes from the host. Answers are appended to `out`. Stops right after an exit command
    // ("E") and returns how many bytes were consumed; otherwise consumes everything.
    std::size_t receive(std::string_view bytes, std::string& out);

    // True once "E" has been received since the last reset().
    bool exitRequested() const { return exitRequested_; }

    const std::vector<std::uint8_t>& flash() const { return flash_; }
    // Replaces the flash contents (a saved image); shorter data is padded with 0xFF.
    void loadFlash(const std::vector<std::uint8_t>& bytes);
    std::uint8_t lockBits() const { return lockBits_; }
    void setLockBits(std::uint8_t bits) { lockBits_ = bits; }

    std::uint16_t wordAddress() const { return wordAddress_; }
    bool programmingMode() const { return programming_; }
    // Commands answered so far with an acknowledgement (or refused with "?").
    unsigned acknowledgedCommands() const { return acked_; }

    // True once after flash or lock bits changed.
    bool takeFlashChanged();

private:
    struct CommandRow;
    // What each command letter does; execute() looks the letter up there.
    static const CommandRow kCommands[];

    void execute(char command, const std::uint8_t* args, std::string& out);
    void readWord(std::string& out);
    // Whether a command that is acknowledged may run; writes the refusal when it may not.
    bool accept(std::string& out);
    void answerUniversal(const std::uint8_t* spi, std::string& out);
    std::size_t argumentCount(char command) const;

    void chipErase();
    void writePage();
    void loadBufferByte(bool high, std::uint8_t value);
    void blockLoad(std::uint8_t memory, std::string& out);
    void blockRead(std::size_t size, std::uint8_t memory, std::string& out);
    std::uint8_t readFlash(std::size_t byteAddress) const;

    BootLoaderOptions options_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> pageBuffer_;
    std::uint16_t wordAddress_ = 0;
    std::uint8_t lockBits_ = kFactoryLockBits;
    bool programming_ = false;
    bool exitRequested_ = false;
    bool changed_ = false;
    unsigned acked_ = 0;

    // A command whose argument bytes are still coming.
    char pending_ = 0;
    std::uint8_t args_[4] = {};
    std::size_t argsHave_ = 0;
    // Data of a block load still coming, and what has come.
    std::size_t blockRemaining_ = 0;
    std::vector<std::uint8_t> block_;
};

} // namespace tq6::sim
