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

void BootLoader::execute(char command, const std::uint8_t* args, std::string& out) {
    auto put = [&out](std::uint8_t b) { out += static_cast<char>(b); };
    const std::size_t wordsInFlash = kFlashBytes / 2;

    switch (command) {
    case 'P':
        if (!accept(out))
            return;
        programming_ = true;
        out += kAck;
        return;
    case 'L':
        if (!accept(out))
            return;
        programming_ = false;
        out += kAck;
        return;
    case 'e':
        if (!accept(out))
            return;
        chipErase();
        out += kAck;
        return;
    case 'A':
        if (!accept(out))
            return;
        wordAddress_ = static_cast<std::uint16_t>(args[0] << 8 | args[1]);
        out += kAck;
        return;
    case 'c':
        if (!accept(out))
            return;
        loadBufferByte(false, args[0]);
        out += kAck;
        return;
    case 'C':
        if (!accept(out))
            return;
        loadBufferByte(true, args[0]);
        out += kAck;
        return;
    case 'm':
        if (!accept(out))
            return;
        writePage();
        out += kAck;
        return;
    case 'R': {
        const std::size_t at = (wordAddress_ % wordsInFlash) * 2;
        put(readFlash(at + 1));
        put(readFlash(at));
        ++wordAddress_;
        return;
    }
    case 'g':
        if (args == nullptr) { // block transfers are turned off
            out += kNak;
            return;
        }
        blockRead(static_cast<std::size_t>(args[0] << 8 | args[1]), args[2], out);
        return;
    case 'E':
        if (!accept(out))
            return;
        exitRequested_ = true;
        out += kAck;
        return;
    case 'l':
        if (!accept(out))
            return;
        // Lock bits can only be programmed (cleared), like flash.
        lockBits_ &= args[0];
        changed_ = true;
        out += kAck;
        return;
    case 'T':
    case 'x':
    case 'y':
        if (!accept(out))
            return;
        out += kAck;
        return;

    // Identification, asked by programming software before it starts.
    case 'S':
        out += kSoftwareId;
        return;
    case 'V': // software version 1.0
        out += "10";
        return;
    case 'v': // hardware version 1.0
        out += "10";
        return;
    case 'p': // a serial programmer
        out += 'S';
        return;
    case 'a': // the address moves on by itself after "C" and "R"
        out += 'Y';
        return;
    case 'b':
        if (options_.BlockSize == 0) {
            out += 'N'; // every byte is its own command
            return;
        }
        out += 'Y';
        put(static_cast<std::uint8_t>(options_.BlockSize >> 8));
        put(static_cast<std::uint8_t>(options_.BlockSize & 0xFF));
        return;
    case 't': // supported device codes, ended by 0
        put(kDeviceCode);
        put(0);
        return;
    case 's': // signature, last byte first
        put(kSignature[2]);
        put(kSignature[1]);
        put(kSignature[0]);
        return;
    case 'F':
        put(kLowFuse);
        return;
    case 'N':
        put(kHighFuse);
        return;
    case 'Q':
        put(kExtendedFuse);
        return;
    case 'r':
        put(lockBits_);
        return;
    case ':': {
        const std::uint8_t spi[4] = {args[0], args[1], args[2], 0};
        answerUniversal(spi, out);
        return;
    }
    case '.':
        answerUniversal(args, out);
        return;
    case kEscape: // programmers send it to resynchronise
        return;
    default:
        out += kNak;
        return;
    }
}

} // namespace tq6::sim
