/*
 * Routes the host's bytes to the boot loader or the firmware, whichever mode runs, and applies the
 * configured faults on the way in and out. Incoming and outgoing bytes count against one
 * CloseAfterBytes budget. Once that budget or VanishAfter is reached, vanished_ stays set and
 * nothing passes. Time moves only in advance(), which works through the scheduled events in order:
 * the automatic Program press, the firmware's CI-V search ends and the vanish time. Random faults
 * all draw from one seeded generator, so a run repeats exactly.
 */
#include "Controller.h"

#include "Frame.h"

#include <algorithm>
#include <utility>

namespace tq6::sim {

namespace {

// An unset BootLoaderNakAfter leaves NakAfter at -1, so the loader never starts refusing.
BootLoaderOptions bootLoaderOptions(const ControllerOptions& options) {
    const FaultOptions& faults = options.Faults;
    BootLoaderOptions o;
    o.BlockSize = options.BootLoaderBlockSize;
    if (faults.BootLoaderNakAfter)
        o.NakAfter = static_cast<int>(*faults.BootLoaderNakAfter);
    o.CorruptReadbackAt = faults.CorruptReadbackAt;
    return o;
}

// An empty candidate never replaces anything, and on a tie the earlier value is kept.
void earliest(std::optional<SimTime>& next, std::optional<SimTime> candidate) {
    if (candidate && (!next || *candidate < *next))
        next = candidate;
}

} // namespace

// The initializers read options_ and config_ after they are built, which works because both are
// declared before firmware_ and bootLoader_.
Controller::Controller(ControllerOptions options)
    : options_(std::move(options)), firmware_(config_, options_.Firmware),
      bootLoader_(bootLoaderOptions(options_)), random_(options_.Faults.Seed) {
    if (options_.StartInBootLoader) {
        mode_ = Mode::BootLoader;
        bootLoader_.reset();
    } else {
        startFirmware();
    }
}

void Controller::startFirmware() {
    mode_ = Mode::Firmware;
    firmware_.start();
}

bool Controller::silent() const {
    return options_.Faults.SilentAfter && now_ >= *options_.Faults.SilentAfter;
}

bool Controller::takeStateChanged() {
    const bool config = firmware_.takeConfigChanged();
    const bool flash = bootLoader_.takeFlashChanged();
    return config || flash;
}

// Fractions of 0 or 1 return without drawing, so a fault that is off does not shift the random
// sequence the other faults see.
bool Controller::chance(double fraction) {
    if (fraction <= 0.0)
        return false;
    if (fraction >= 1.0)
        return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < fraction;
}

std::string Controller::formatReplies(const std::vector<TNetPacket>& replies) {
    const FaultOptions& f = options_.Faults;
    std::string out;
    for (const TNetPacket& p : replies) {
        if (chance(f.DropReplies))
            continue;
        std::uint8_t address = p.Address;
        // Moves to the next radio's address and wraps, so the last radio's replies carry the first
        // radio's address.
        if (f.WrongAddress)
            address = static_cast<std::uint8_t>(kFirstRadioAddress +
                                                (address - kFirstRadioAddress + 1) % kRadioCount);
        std::string line = FormatReply(p.Code, address, p.Payload, p.RouteByte, p.HeaderByte);
        if (chance(f.CorruptReplies)) {
            // One character of the line (never its CR) becomes another printable one.
            const auto at = std::uniform_int_distribution<std::size_t>(0, line.size() - 2)(random_);
            const auto shift = std::uniform_int_distribution<int>(1, 94)(random_);
            // A shift of 1 to 94 within 95 printable characters never gives back the same one: 'A'
            // (0x41) with shift 94 gives (0x21 + 94) % 95 = 32, that is '@'.
            line[at] = static_cast<char>(0x20 + (line[at] - 0x20 + shift) % 95);
        }
        if (chance(f.Noise)) {
            const int count = std::uniform_int_distribution<int>(1, 8)(random_);
            std::uniform_int_distribution<int> byte(0, 255);
            for (int i = 0; i < count; ++i)
                out += static_cast<char>(byte(random_));
            out += kCR;
        }
        out += line;
    }
    return out;
}

std::string Controller::send(std::string out) {
    if (vanished_ || silent())
        return {};
    if (options_.Faults.CloseAfterBytes) {
        const std::uint64_t limit = *options_.Faults.CloseAfterBytes;
        const std::uint64_t room = limit > bytesOnLine_ ? limit - bytesOnLine_ : 0;
        // Reaching the limit exactly also closes the line: with a limit of 10 and 7 bytes already
        // passed, a 3-byte reply still goes out whole, and then the line is gone.
        if (out.size() >= room) {
            out.resize(static_cast<std::size_t>(room));
            vanished_ = true;
        }
    }
    bytesOnLine_ += out.size();
    return out;
}

std::string Controller::feed(std::string_view in, unsigned orSentAt) {
    if (vanished_ || silent())
        return {};
    bool closing = false;
    if (options_.Faults.CloseAfterBytes) {
        const std::uint64_t limit = *options_.Faults.CloseAfterBytes;
        const std::uint64_t room = limit > bytesOnLine_ ? limit - bytesOnLine_ : 0;
        if (in.size() >= room) {
            in = in.substr(0, static_cast<std::size_t>(room));
            closing = true;
        }
    }
    bytesOnLine_ += in.size();
    // The bytes still count toward the byte limit above. They are dropped only when neither the
    // line's speed nor the alternative fits; an orSentAt of 0 gives no alternative.
    if (atWrongSpeed(lineBaud_) && (orSentAt == 0 || atWrongSpeed(orSentAt))) {
        framingErrors_ += in.size();
        in = {};
    }

    std::string out;
    // The boot loader stops consuming right after "E". The firmware then starts, and the rest of
    // the bytes go to it on the next pass.
    while (!in.empty()) {
        if (mode_ == Mode::BootLoader) {
            in.remove_prefix(bootLoader_.receive(in, out));
            if (bootLoader_.exitRequested())
                startFirmware();
        } else {
            std::vector<TNetPacket> replies;
            firmware_.receive(in, now_, replies);
            out += formatReplies(replies);
            in = {};
        }
    }
    // The answer to the bytes that used up the budget is never sent.
    if (closing) {
        vanished_ = true;
        return {};
    }
    return send(std::move(out));
}

std::optional<SimTime> Controller::nextEventAt() const {
    if (vanished_)
        return std::nullopt;
    std::optional<SimTime> next = pressAt_;
    // CI-V searches do not count while the boot loader runs; the button press counts in either
    // mode.
    if (mode_ == Mode::Firmware)
        earliest(next, firmware_.nextEvent());
    earliest(next, options_.Faults.VanishAfter);
    return next;
}

std::optional<SimTime> Controller::nextEventIn() const {
    const auto at = nextEventAt();
    if (!at)
        return std::nullopt;
    return std::max(SimTime{0}, *at - now_);
}

std::string Controller::advance(SimTime elapsed) {
    const SimTime target = now_ + std::max(SimTime{0}, elapsed);
    std::string out;
    // The next event is looked up again after each one, because handling an event can schedule or
    // clear others.
    for (auto next = nextEventAt(); next && *next <= target; next = nextEventAt()) {
        now_ = std::max(now_, *next);
        // Vanishing is checked before a press at the same moment, so no prompt is sent.
        if (options_.Faults.VanishAfter && now_ >= *options_.Faults.VanishAfter) {
            vanished_ = true;
            break;
        }
        if (pressAt_ && *pressAt_ <= now_)
            out += pressProgramButton();
        if (mode_ == Mode::Firmware) {
            std::vector<TNetPacket> replies;
            firmware_.advance(now_, replies);
            out += send(formatReplies(replies));
        }
    }
    now_ = std::max(now_, target);
    return out;
}

bool Controller::atWrongSpeed(unsigned baud) const {
    // An unknown speed (0) is never treated as wrong.
    if (!options_.SpeedBlind || baud == 0)
        return false;
    return baud != (mode_ == Mode::BootLoader ? kBootLoaderBaud : kFirmwareBaud);
}

void Controller::setLineSpeed(unsigned baud) {
    if (baud == lineBaud_)
        return;
    const unsigned before = std::exchange(lineBaud_, baud);
    if (baud == kBootLoaderBaud) {
        // Only a real switch counts, not the speed found when the line is first looked at. Nobody
        // presses Program on a controller whose boot loader already runs.
        const bool loaderRuns = options_.SpeedBlind && mode_ == Mode::BootLoader;
        if (before != 0 && options_.PressDelay > SimTime{0} && !loaderRuns)
            pressAt_ = now_ + options_.PressDelay;
        return;
    }
    // Any speed other than 19200 cancels a pending press.
    pressAt_.reset();
    // A closed line (0) leaves the boot loader running.
    if (baud != 0 && mode_ == Mode::BootLoader && !options_.SpeedBlind)
        startFirmware();
}

std::string Controller::pressProgramButton() {
    pressAt_.reset();
    if (vanished_)
        return {};
    mode_ = Mode::BootLoader;
    // Restarting the firmware here drops its partial line and any CI-V search, so a later exit
    // from the loader begins clean.
    firmware_.start();
    bootLoader_.reset();
    return send(std::string(1, BootLoader::kPrompt));
}

void Controller::powerCycle() {
    pressAt_.reset();
    startFirmware();
}

} // namespace tq6::sim
