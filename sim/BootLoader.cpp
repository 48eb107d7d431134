#include "BootLoader.h"

#include <algorithm>
#include <utility>

namespace tq6::sim {

namespace {
constexpr char kEscape = 0x1B;
} // namespace

BootLoader::BootLoader(BootLoaderOptions options)
    : options_(options), flash_(kFlashBytes, 0xFF), pageBuffer_(kPageBytes, 0xFF) {}

void BootLoader::reset() {
    std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0xFF);
    wordAddress_ = 0;
    programming_ = false;
    exitRequested_ = false;
    pending_ = 0;
    argsHave_ = 0;
    blockRemaining_ = 0;
    block_.clear();
}

void BootLoader::loadFlash(const std::vector<std::uint8_t>& bytes) {
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    std::copy_n(bytes.begin(), std::min(bytes.size(), flash_.size()), flash_.begin());
}

bool BootLoader::takeFlashChanged() {
    return std::exchange(changed_, false);
}

std::size_t BootLoader::argumentCount(char command) const {
    switch (command) {
    case 'A': // address high, low
        return 2;
    case 'c': // low byte into the page buffer
    case 'C': // high byte into the page buffer
    case 'T': // select device type
    case 'x': // LED on
    case 'y': // LED off
    case 'l': // write lock bits
        return 1;
    case ':': // universal command, three SPI bytes
    case 'B': // block load: size high, size low, memory type, then the data
    case 'g': // block read: size high, size low, memory type
        return options_.BlockSize > 0 || command == ':' ? 3 : 0;
    case '.': // new universal command, four SPI bytes
        return 4;
    default:
        return 0;
    }
}

std::size_t BootLoader::receive(std::string_view bytes, std::string& out) {
    std::size_t used = 0;
    for (char c : bytes) {
        ++used;
        if (blockRemaining_ > 0) {
            block_.push_back(static_cast<std::uint8_t>(c));
            if (--blockRemaining_ == 0)
                blockLoad(args_[2], out);
            continue;
        }
        if (pending_ != 0) {
            args_[argsHave_++] = static_cast<std::uint8_t>(c);
            if (argsHave_ < argumentCount(pending_))
                continue;
            const char command = std::exchange(pending_, 0);
            argsHave_ = 0;
            if (command == 'B') {
                block_.clear();
                blockRemaining_ = static_cast<std::size_t>(args_[0] << 8 | args_[1]);
                if (blockRemaining_ == 0)
                    blockLoad(args_[2], out);
                continue;
            }
            execute(command, args_, out);
            continue;
        }
        if (argumentCount(c) > 0) {
            pending_ = c;
            argsHave_ = 0;
            continue;
        }
        execute(c, nullptr, out);
        if (exitRequested_)
            break; // what follows is for the application
    }
    return used;
}

bool BootLoader::accept(std::string& out) {
    if (options_.NakAfter >= 0 && acked_ >= static_cast<unsigned>(options_.NakAfter)) {
        out += kNak;
        return false;
    }
    ++acked_;
    return true;
}

void BootLoader::chipErase() {
    // The boot loader itself lives outside the modelled 64 KiB, so everything is erased.
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    changed_ = true;
}

void BootLoader::writePage() {
    const std::size_t wordsInFlash = kFlashBytes / 2;
    const std::size_t page = (wordAddress_ % wordsInFlash) / kPageWords;
    auto* dest = flash_.data() + page * kPageBytes;
    // Programming can only clear bits; setting them back takes an erase.
    for (std::size_t i = 0; i < kPageBytes; ++i)
        dest[i] &= pageBuffer_[i];
    std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0xFF);
    changed_ = true;
}

void BootLoader::loadBufferByte(bool high, std::uint8_t value) {
    pageBuffer_[(wordAddress_ % kPageWords) * 2 + (high ? 1 : 0)] = value;
    if (high)
        ++wordAddress_;
}

std::uint8_t BootLoader::readFlash(std::size_t byteAddress) const {
    byteAddress %= kFlashBytes;
    const std::uint8_t value = flash_[byteAddress];
    if (options_.CorruptReadbackAt && *options_.CorruptReadbackAt == byteAddress)
        return static_cast<std::uint8_t>(~value);
    return value;
}

void BootLoader::blockLoad(std::uint8_t memory, std::string& out) {
    if (memory != 'F') {
        out += kNak;
        return;
    }
    if (!accept(out))
        return;
    // Word by word into the page buffer; a page is written when the block leaves it and at
    // the end. A block of one page, page aligned, is one page write as on the chip.
    const std::size_t firstWord = wordAddress_;
    std::size_t page = (firstWord % (kFlashBytes / 2)) / kPageWords;
    for (std::size_t i = 0; i < block_.size(); ++i) {
        const std::size_t wordPage = (wordAddress_ % (kFlashBytes / 2)) / kPageWords;
        if (wordPage != page) {
            const std::uint16_t resume = wordAddress_;
            wordAddress_ = static_cast<std::uint16_t>(page * kPageWords);
            writePage();
            wordAddress_ = resume;
            page = wordPage;
        }
        loadBufferByte(i % 2 == 1, block_[i]);
    }
    if (!block_.empty()) {
        const std::uint16_t resume = wordAddress_;
        wordAddress_ = static_cast<std::uint16_t>(page * kPageWords);
        writePage();
        wordAddress_ = resume;
    }
    block_.clear();
    out += kAck;
}

void BootLoader::blockRead(std::size_t size, std::uint8_t memory, std::string& out) {
    if (memory != 'F') {
        out += kNak;
        return;
    }
    // Flash is read in words, low byte first, the address moving on word by word.
    for (std::size_t i = 0; i < size; ++i) {
        out += static_cast<char>(readFlash(static_cast<std::size_t>(wordAddress_) * 2 + i % 2));
        if (i % 2 == 1)
            ++wordAddress_;
    }
    if (size % 2 == 1)
        ++wordAddress_;
}

void BootLoader::answerUniversal(const std::uint8_t* spi, std::string& out) {
    // The serial programming instructions for reading fuses, lock bits, signature and
    // calibration; anything else reads as 0.
    std::uint8_t value = 0;
    if (spi[0] == 0x50 && spi[1] == 0x00)
        value = kLowFuse;
    else if (spi[0] == 0x58 && spi[1] == 0x08)
        value = kHighFuse;
    else if (spi[0] == 0x50 && spi[1] == 0x08)
        value = kExtendedFuse;
    else if (spi[0] == 0x58 && spi[1] == 0x00)
        value = lockBits_;
    else if (spi[0] == 0x30)
        value = (spi[2] & 0x03) < 3 ? kSignature[spi[2] & 0x03] : 0;
    else if (spi[0] == 0x38)
        value = kCalibration;
    out += static_cast<char>(value);
    out += kAck;
}

// One row per command letter: what it does. Commands that are acknowledged go through
// accept() first, so a refusing boot loader neither runs them nor acknowledges them.
struct BootLoader::CommandRow {
    char letter;
    bool acknowledged;
    void (*run)(BootLoader& loader, const std::uint8_t* args, std::string& out);
};

namespace {

void Put(std::string& out, std::uint8_t b) {
    out += static_cast<char>(b);
}

} // namespace

// clang-format off
const BootLoader::CommandRow BootLoader::kCommands[] = {
    // Programming
    {'P', true, [](BootLoader& b, const std::uint8_t*, std::string&) { b.programming_ = true; }},
    {'L', true, [](BootLoader& b, const std::uint8_t*, std::string&) { b.programming_ = false; }},
    {'e', true, [](BootLoader& b, const std::uint8_t*, std::string&) { b.chipErase(); }},
    {'A', true, [](BootLoader& b, const std::uint8_t* a, std::string&) {
         b.wordAddress_ = static_cast<std::uint16_t>(a[0] << 8 | a[1]);
     }},
    {'c', true, [](BootLoader& b, const std::uint8_t* a, std::string&) { b.loadBufferByte(false, a[0]); }},
    {'C', true, [](BootLoader& b, const std::uint8_t* a, std::string&) { b.loadBufferByte(true, a[0]); }},
    {'m', true, [](BootLoader& b, const std::uint8_t*, std::string&) { b.writePage(); }},
    {'R', false, [](BootLoader& b, const std::uint8_t*, std::string& out) { b.readWord(out); }},
    {'g', false, [](BootLoader& b, const std::uint8_t* a, std::string& out) {
         if (a == nullptr) { // block transfers are turned off
             out += kNak;
             return;
         }
         b.blockRead(static_cast<std::size_t>(a[0] << 8 | a[1]), a[2], out);
     }},
    {'E', true, [](BootLoader& b, const std::uint8_t*, std::string&) { b.exitRequested_ = true; }},
    {'l', true, [](BootLoader& b, const std::uint8_t* a, std::string&) {
         // Lock bits can only be programmed (cleared), like flash.
         b.lockBits_ &= a[0];
         b.changed_ = true;
     }},
    {'T', true, [](BootLoader&, const std::uint8_t*, std::string&) {}},
    {'x', true, [](BootLoader&, const std::uint8_t*, std::string&) {}},
    {'y', true, [](BootLoader&, const std::uint8_t*, std::string&) {}},

    // Identification, asked by programming software before it starts.
    {'S', false, [](BootLoader&, const std::uint8_t*, std::string& out) { out += kSoftwareId; }},
    {'V', false, [](BootLoader&, const std::uint8_t*, std::string& out) { out += "10"; }}, // software 1.0
    {'v', false, [](BootLoader&, const std::uint8_t*, std::string& out) { out += "10"; }}, // hardware 1.0
    {'p', false, [](BootLoader&, const std::uint8_t*, std::string& out) { out += 'S'; }}, // serial programmer
    // The address moves on by itself after "C" and "R".
    {'a', false, [](BootLoader&, const std::uint8_t*, std::string& out) { out += 'Y'; }},
    {'b', false, [](BootLoader& b, const std::uint8_t*, std::string& out) {
         if (b.options_.BlockSize == 0) {
             out += 'N'; // every byte is its own command
             return;
         }
         out += 'Y';
         Put(out, static_cast<std::uint8_t>(b.options_.BlockSize >> 8));
         Put(out, static_cast<std::uint8_t>(b.options_.BlockSize & 0xFF));
     }},
    // Supported device codes, ended by 0.
    {'t', false, [](BootLoader&, const std::uint8_t*, std::string& out) {
         Put(out, kDeviceCode);
         Put(out, 0);
     }},
    // Signature, last byte first.
    {'s', false, [](BootLoader&, const std::uint8_t*, std::string& out) {
         Put(out, kSignature[2]);
         Put(out, kSignature[1]);
         Put(out, kSignature[0]);
     }},
    {'F', false, [](BootLoader&, const std::uint8_t*, std::string& out) { Put(out, kLowFuse); }},
    {'N', false, [](BootLoader&, const std::uint8_t*, std::string& out) { Put(out, kHighFuse); }},
    {'Q', false, [](BootLoader&, const std::uint8_t*, std::string& out) { Put(out, kExtendedFuse); }},
    {'r', false, [](BootLoader& b, const std::uint8_t*, std::string& out) { Put(out, b.lockBits_); }},
    {':', false, [](BootLoader& b, const std::uint8_t* a, std::string& out) {
         const std::uint8_t spi[4] = {a[0], a[1], a[2], 0};
         b.answerUniversal(spi, out);
     }},
    {'.', false, [](BootLoader& b, const std::uint8_t* a, std::string& out) { b.answerUniversal(a, out); }},
    // Programmers send it to resynchronise.
    {kEscape, false, [](BootLoader&, const std::uint8_t*, std::string&) {}},
};
// clang-format on

void BootLoader::readWord(std::string& out) {
    const std::size_t at = (wordAddress_ % (kFlashBytes / 2)) * 2;
    Put(out, readFlash(at + 1));
    Put(out, readFlash(at));
    ++wordAddress_;
}

void BootLoader::execute(char command, const std::uint8_t* args, std::string& out) {
    for (const CommandRow& row : kCommands) {
        if (row.letter != command)
            continue;
        if (row.acknowledged && !accept(out))
            return;
        row.run(*this, args, out);
        if (row.acknowledged)
            out += kAck;
        return;
    }
    out += kNak;
}

} // namespace tq6::sim
