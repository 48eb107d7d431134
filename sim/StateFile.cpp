/*
 * Saves and restores the simulated controller as line-oriented text: a magic first line, then
 * radio configuration entries, the lock bits and each flash page that is not fully erased, all in
 * hexadecimal. LoadState parses into local copies and hands them to the controller only when every
 * line parsed, so a bad file leaves the controller as it was. The file wrappers add a
 * write-then-rename save and treat a missing file as nothing to load.
 */
#include "StateFile.h"

#include "Controller.h"
#include "Frame.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tq6::sim {

namespace {

constexpr std::string_view kMagic = "tq6-sim-state 1";

// Needs exactly two hex digits per byte, in either case: "0aFF" with count 2 gives 0x0A, 0xFF.
// Bytes before a bad digit are already written to out.
bool parseHexBytes(std::string_view text, std::size_t count, std::uint8_t* out) {
    if (text.size() != 2 * count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const int hi = HexDigitAnyCase(text[2 * i]);
        const int lo = HexDigitAnyCase(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

// High byte first: "1234" gives 0x1234.
bool parseWord(std::string_view text, std::uint16_t& out) {
    std::uint8_t b[2];
    if (!parseHexBytes(text, 2, b))
        return false;
    out = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    return true;
}

std::string hexBytes(const std::uint8_t* data, std::size_t n) {
    return ToHex(Bytes(data, data + n));
}

// Each word becomes four hex digits, high byte first, separated by single spaces, which is the
// form parseWords reads back.
std::string hexWords(const std::array<std::uint16_t, kBandCount>& words) {
    std::string out;
    for (std::uint16_t w : words) {
        if (!out.empty())
            out += ' ';
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(w >> 8),
                                   static_cast<std::uint8_t>(w & 0xFF)};
        out += hexBytes(b, 2);
    }
    return out;
}

// Splits on any whitespace, so extra spaces or a trailing carriage return do not matter.
std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Only a single digit from low to high is accepted; "10" is refused by its length.
bool parseIndex(const std::string& text, int low, int high, int& out) {
    if (text.size() != 1 || text[0] < '0' + low || text[0] > '0' + high)
        return false;
    out = text[0] - '0';
    return true;
}

// The line must hold exactly kBandCount words after the first `from` words, with nothing trailing.
bool parseWords(const std::vector<std::string>& w, std::size_t from,
                std::array<std::uint16_t, kBandCount>& out) {
    if (w.size() != from + kBandCount)
        return false;
    for (std::size_t i = 0; i < kBandCount; ++i)
        if (!parseWord(w[from + i], out[i]))
            return false;
    return true;
}

} // namespace

std::string SaveState(const Controller& controller) {
    std::string s(kMagic);
    s += '\n';
    const auto& radios = controller.config().Radios;
    for (std::size_t r = 0; r < radios.size(); ++r) {
        const RadioConfig& radio = radios[r];
        const std::string prefix = "radio " + std::to_string(r + 1) + ' ';
        s += prefix + "setup " + hexBytes(radio.Setup.data(), radio.Setup.size()) + '\n';
        for (std::size_t n = 0; n < radio.Names.size(); ++n)
            s += prefix + "name " + std::to_string(n + 1) + ' ' +
                 hexBytes(radio.Names[n].data(), kNameSize) + '\n';
        s += prefix + "antennas " + hexBytes(radio.Antennas.data(), radio.Antennas.size()) + '\n';
        s += prefix + "relays " + hexWords(radio.Relays) + '\n';
        s += prefix + "segments " + hexWords(radio.SegmentLimits) + '\n';
    }
    const std::uint8_t lock = controller.bootLoader().lockBits();
    s += "lock " + hexBytes(&lock, 1) + '\n';
    const auto& flash = controller.bootLoader().flash();
    // Pages reading all 0xFF are left out; LoadState starts from an all-0xFF flash, so they come
    // back anyway.
    for (std::size_t page = 0; page < BootLoader::kFlashBytes; page += BootLoader::kPageBytes) {
        const auto* data = flash.data() + page;
        bool blank = true;
        for (std::size_t i = 0; i < BootLoader::kPageBytes && blank; ++i)
            blank = data[i] == 0xFF;
        if (blank)
            continue;
        // The page's byte address is written as a high-byte-first word, which LoadState requires
        // to be page-aligned.
        const std::uint8_t at[2] = {static_cast<std::uint8_t>(page >> 8),
                                    static_cast<std::uint8_t>(page & 0xFF)};
        s += "flash " + hexBytes(at, 2) + ' ' + hexBytes(data, BootLoader::kPageBytes) + '\n';
    }
    return s;
}

bool LoadState(std::string_view text, Controller& controller, std::string& error) {
    ControllerConfig config;
    std::vector<std::uint8_t> flash(BootLoader::kFlashBytes, 0xFF);
    std::uint8_t lock = BootLoader::kFactoryLockBits;

    std::istringstream in{std::string(text)};
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    if (!std::getline(in, line) || line != kMagic) {
        lineNo = 1;
        return fail("not a tq6-sim state file");
    }
    lineNo = 1;
    // Repeated entries are not refused: a later line for the same field or flash page replaces the
    // earlier one.
    while (std::getline(in, line)) {
        ++lineNo;
        const auto w = split(line);
        // Blank lines and lines whose first word starts with # are skipped; w[0] is never empty
        // because split keeps no empty words.
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == "radio") {
            int r = 0;
            if (w.size() < 3 || !parseIndex(w[1], 1, kRadioCount, r))
                return fail("bad radio number");
            RadioConfig& radio = config.Radios[static_cast<std::size_t>(r - 1)];
            const std::string& what = w[2];
            bool ok = false;
            // An unknown keyword after the radio number leaves ok false and is reported as a bad
            // radio entry.
            if (what == "setup")
                ok = w.size() == 4 && parseHexBytes(w[3], kSetupSize, radio.Setup.data());
            else if (what == "name") {
                int n = 0;
                ok = w.size() == 5 && parseIndex(w[3], 1, kAntennaCount, n) &&
                     parseHexBytes(w[4], kNameSize,
                                   radio.Names[static_cast<std::size_t>(n - 1)].data());
            } else if (what == "antennas")
                ok = w.size() == 4 && parseHexBytes(w[3], kBandCount, radio.Antennas.data());
            else if (what == "relays")
                ok = parseWords(w, 3, radio.Relays);
            else if (what == "segments")
                ok = parseWords(w, 3, radio.SegmentLimits);
            if (!ok)
                return fail("bad radio entry");
        } else if (w[0] == "lock") {
            if (w.size() != 2 || !parseHexBytes(w[1], 1, &lock))
                return fail("bad lock entry");
        } else if (w[0] == "flash") {
            std::uint16_t at = 0;
            if (w.size() != 3 || !parseWord(w[1], at) || at % BootLoader::kPageBytes != 0 ||
                !parseHexBytes(w[2], BootLoader::kPageBytes, flash.data() + at))
                return fail("bad flash entry");
        } else {
            return fail("unknown entry '" + w[0] + "'");
        }
    }
    // Applied only once the whole file has parsed: configuration, then flash, then lock bits.
    controller.config() = config;
    controller.bootLoader().loadFlash(flash);
    controller.bootLoader().setLockBits(lock);
    return true;
}

bool SaveStateFile(const std::string& path, const Controller& controller, std::string& error) {
    // The text goes to path plus ".tmp" first and is renamed over path, so a failed write leaves
    // the previous file as it was.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << SaveState(controller);
        // Flushing makes write errors show in the stream state before it is checked.
        out.flush();
        if (!out) {
            error = "cannot write " + temp;
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path;
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool LoadStateFile(const std::string& path, Controller& controller, std::string& error) {
    std::error_code ec;
    // A path that does not exist is not an error, and the controller keeps the state it already
    // has; if the existence check itself fails, ec is set and the open below reports the problem.
    if (!std::filesystem::exists(path, ec) && !ec)
        return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!LoadState(text.str(), controller, error)) {
        // Parse errors are prefixed with the path, giving "FILE: line N: reason".
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace tq6::sim
