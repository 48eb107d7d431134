/*
 * Turns command-line arguments into a SimOptions by looking each one up in two tables built over
 * the caller's options object: flags that take no value, and valued options whose lambdas parse
 * text straight into the fields they capture by reference. Both tables are rebuilt on every
 * ParseCommandLine call, so their lambdas live only as long as that call. The parse helpers share
 * one rule: the whole text must be consumed and stay within range, otherwise the option is
 * refused. UsageText holds the matching help text.
 */
#include "SimOptions.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace tq6::sim {

namespace {

// Decimal, or hexadecimal after a 0x or 0X prefix: "0x10" gives 16 and "010" gives 10. A bare "0x"
// is too short to count as a prefix, so it is read as decimal and fails at the x. Trailing
// characters, an empty string, a sign or a value above max are refused.
bool parseUnsigned(std::string_view text, std::uint64_t& out, std::uint64_t max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return !text.empty() && ec == std::errc() && ptr == end && out <= max;
}

// Goes through strtod on a NUL-terminated copy, since the view need not end in a NUL; anything
// strtod takes is accepted (exponents, leading spaces), but trailing text, infinities and NaN are
// refused.
bool parseDouble(std::string_view text, double& out) {
    // from_chars for double is not in every standard library this builds with.
    std::string s(text);
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(out);
}

bool parseFraction(std::string_view text, double& out) {
    return parseDouble(text, out) && out >= 0.0 && out <= 1.0;
}

// Rounds to the nearest microsecond: "1.5" gives 1,500,000 µs. The cap of 1e6 seconds keeps the
// product far inside the int64 range.
bool parseSeconds(std::string_view text, SimTime& out) {
    double seconds = 0;
    if (!parseDouble(text, seconds) || seconds < 0.0 || seconds > 1e6)
        return false;
    out = SimTime{static_cast<std::int64_t>(std::llround(seconds * 1e6))};
    return true;
}

// Whole milliseconds only, up to 1e9; "2000" gives 2,000,000 µs, and a 0x prefix is taken as
// hexadecimal.
bool parseMilliseconds(std::string_view text, SimTime& out) {
    std::uint64_t ms = 0;
    if (!parseUnsigned(text, ms, 1'000'000'000))
        return false;
    out = std::chrono::milliseconds(ms);
    return true;
}

// Always hexadecimal, with or without 0x, and one or two digits: "94" and "0x94" both give 0x94,
// while "194" is refused by its length. A bare "0x" is not stripped and fails at the x.
bool parseHexByte(std::string_view text, std::uint8_t& out) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::uint64_t v = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v, 16);
    if (text.empty() || text.size() > 2 || ec != std::errc() || ptr != end)
        return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

using Flag = std::function<void()>;
using Valued = std::function<bool(std::string_view)>;

// A path; an empty one is refused.
Valued Path(std::string& into) {
    // An empty value is refused, which ParseCommandLine reports as a bad value.
    return [&into](std::string_view v) {
        into = v;
        return !v.empty();
    };
}

// A whole number up to `max` (decimal, or hexadecimal after 0x).
template <typename T> Valued Count(T& into, std::uint64_t max) {
    // T must name a value_type to cast to; max is checked before the cast, so it should not exceed
    // what value_type holds.
    return [&into, max](std::string_view v) {
        std::uint64_t n = 0;
        if (!parseUnsigned(v, n, max))
            return false;
        into = static_cast<typename T::value_type>(n);
        return true;
    };
}

// Seconds from now, with a fraction.
Valued Seconds(std::optional<SimTime>& into) {
    return [&into](std::string_view v) {
        SimTime t{};
        if (!parseSeconds(v, t))
            return false;
        into = t;
        return true;
    };
}

// The options without a value, and what each sets.
std::map<std::string_view, Flag> Flags(SimOptions& o) {
    // The lambdas capture o, c and f by reference, so the map is usable only while o lives.
    // --bootloader-nak stores 0 in the NAK count, the same as --bootloader-nak-after 0, and
    // --no-block-mode sets the block size to 0.
    ControllerOptions& c = o.Controller;
    FaultOptions& f = c.Faults;
    return {
        {"--help", [&] { o.Help = true; }},
        {"-h", [&] { o.Help = true; }},
        {"--verbose", [&] { o.Verbose = true; }},
        {"--pace", [&] { o.Pace = true; }},
        {"--exit-on-stdin-eof", [&] { o.ExitOnStdinEof = true; }},
        {"--start-in-bootloader", [&] { c.StartInBootLoader = true; }},
        {"--no-block-mode", [&] { c.BootLoaderBlockSize = 0; }},
        {"--speed-blind", [&] { c.SpeedBlind = true; }},
        {"--wrong-address", [&] { f.WrongAddress = true; }},
        {"--bootloader-nak", [&] { f.BootLoaderNakAfter = 0; }},
    };
}

// The options with a value, and how each reads it; false for a value it does not take.
std::map<std::string_view, Valued> ValuedOptions(SimOptions& o) {
    // Each entry returns false to reject its value. --firmware-version accepts any text, an empty
    // one included.
    ControllerOptions& c = o.Controller;
    FaultOptions& f = c.Faults;
    return {
        {"--state", Path(o.StatePath)},
        {"--link", Path(o.LinkPath)},
        {"--press-delay", [&](std::string_view v) { return parseMilliseconds(v, c.PressDelay); }},
        {"--civ-delay",
         [&](std::string_view v) { return parseMilliseconds(v, c.Firmware.CivSearchTime); }},
        {"--civ-address",
         [&](std::string_view v) { return parseHexByte(v, c.Firmware.CivFoundAddress); }},
        {"--firmware-version",
         [&](std::string_view v) {
             c.Firmware.VersionText = v;
             return true;
         }},
        {"--drop-replies", [&](std::string_view v) { return parseFraction(v, f.DropReplies); }},
        {"--corrupt-replies",
         [&](std::string_view v) { return parseFraction(v, f.CorruptReplies); }},
        {"--noise", [&](std::string_view v) { return parseFraction(v, f.Noise); }},
        {"--silent-after", Seconds(f.SilentAfter)},
        {"--vanish-after", Seconds(f.VanishAfter)},
        {"--bootloader-nak-after", Count(f.BootLoaderNakAfter, 1'000'000'000)},
        {"--corrupt-readback", Count(f.CorruptReadbackAt, 0xFFFF)},
        {"--close-after-bytes", Count(f.CloseAfterBytes, UINT64_MAX)},
        {"--seed",
         [&](std::string_view v) {
             std::uint64_t n = 0;
             // Limited to 32 bits, so the narrowing cast below keeps every bit of n.
             if (!parseUnsigned(v, n, UINT32_MAX))
                 return false;
             f.Seed = static_cast<std::uint32_t>(n);
             return true;
         }},
    };
}

} // namespace

// argv here starts after the program name, so i starts at 0. Flags are looked up before valued
// options; repeating an option overwrites the earlier value. The first failure stops parsing and
// leaves in o whatever earlier arguments already set.
bool ParseCommandLine(int argc, const char* const* argv, SimOptions& o, std::string& error) {
    const std::map<std::string_view, Flag> flags = Flags(o);
    const std::map<std::string_view, Valued> valued = ValuedOptions(o);
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Only arguments starting with -- are split, at their first '=': "--seed=0x10" gives name
        // "--seed" and value "0x10", while "-h=1" is looked up whole and reported unknown.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (const auto it = flags.find(name); it != flags.end()) {
            if (value) {
                error = std::string(name) + " takes no value";
                return false;
            }
            it->second();
            continue;
        }
        const auto it = valued.find(name);
        if (it == valued.end()) {
            error = "unknown option " + std::string(arg);
            return false;
        }
        // Without an inline value the next argument is taken whatever it looks like, so "--state
        // --verbose" stores "--verbose" as the path.
        if (!value) {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!it->second(*value)) {
            error = "bad value for " + std::string(name) + ": '" + std::string(*value) + "'";
            return false;
        }
    }
    return true;
}

// program appears only in the first line; the rest is a fixed raw string.
std::string UsageText(std::string_view program) {
    std::string text = "Usage: " + std::string(program) + " [options]\n";
    text += R"TEXT(
Plays the TQ-6 Halvorn station controller on a pseudo-terminal, for working on and
testing tq6config without the hardware.

The first line written to standard output is the device path to open (for example
/dev/pts/7), followed by a newline; nothing else is ever written to standard output.
The line runs the normal firmware at 57600 baud. Switching the line to 19200 baud
presses the Program button after --press-delay: the boot loader sends "@" and takes
AVR109 commands (also from avrdude -c avr910 -p m644). Switching the line away from
19200 baud, or the boot loader's exit command "E", starts the firmware again.

Runs until SIGINT or SIGTERM. SIGUSR1 presses the Program button, SIGUSR2 power-cycles
the controller. Lines on standard input do the same: "press", "reset", "quit".

General:
  -h, --help                 show this text and exit
  --verbose                  log the traffic on the line, and events, to standard error
  --pace                     bytes take the time they take on a real line at its current
                             speed (10 bits per byte), in both directions
  --state FILE               keep the configuration and the flash in FILE: loaded at start
                             (a missing file means factory state), saved after changes
                             and at exit
  --link PATH                create a symbolic link PATH to the device (replacing an
                             existing link there); removed at exit
  --exit-on-stdin-eof        exit when standard input is closed, and when the parent
                             process dies (for running as a child of the tool)

Controller:
  --press-delay MS           press Program this many milliseconds after the line was
                             switched to 19200 baud (default 2000; 0 = never by itself)
  --start-in-bootloader      power up in the boot loader (line expected at 19200 baud)
  --no-block-mode            the boot loader offers no block transfers ("B", "g"), so
                             programmers send one command per byte as tq6config does
  --speed-blind              as on the chip, the controller cannot see the line speed: the
                             boot loader stays in programming mode when the host leaves
                             19200 baud or closes the line (no automatic press while it
                             runs), and bytes sent at another speed than the running
                             program's are framing errors, dropped
  --civ-delay MS             time the Icom CI-V address search takes (default 3000)
  --civ-address HEX          the CI-V address the search finds (default 94)
  --firmware-version TEXT    text of the firmware version report
                             (default "TQ-6 v2.07 (sim)")

Faults (for tests; random choices follow --seed):
  --drop-replies FRACTION    leave out this fraction (0..1) of reply lines
  --corrupt-replies FRACTION change one character in this fraction of reply lines
  --noise FRACTION           before this fraction of reply lines, send 1 to 8 random
                             bytes (any value) ended by a carriage return
  --wrong-address            replies carry the next radio's address
  --silent-after SECONDS     stop listening and answering after this time
  --bootloader-nak           the boot loader answers "?" instead of acknowledging
  --bootloader-nak-after N   ... only after acknowledging N commands
  --corrupt-readback ADDR    the byte at flash byte address ADDR (decimal or 0x hex)
                             reads back inverted
  --close-after-bytes N      after N bytes have crossed the line (either way), close
                             the line so the device vanishes, and exit
  --vanish-after SECONDS     the same, after this time
  --seed N                   seed for the random faults (default 1)

Exit status: 0 after a stop or a deliberate vanish, 1 on a runtime error, 2 on bad
options.
)TEXT";
    return text;
}

} // namespace tq6::sim
