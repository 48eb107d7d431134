#pragma once

#include "BootLoader.h"
#include "ControllerConfig.h"
#include "Firmware.h"
#include "SimTime.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace tq6::sim {

// Ways to make the controller misbehave, for testing how the tool copes.
struct FaultOptions {
    // Fraction (0..1) of reply lines that are never sent.
    double DropReplies = 0.0;
    // Fraction of reply lines in which one character is changed.
    double CorruptReplies = 0.0;
    // Chance, before each reply line, of a burst of random bytes (any value). A burst ends
    // with a carriage return, so it forms a line of its own and leaves the reply intact.
    double Noise = 0.0;
    // Replies carry the address of the next radio instead of the one asked.
    bool WrongAddress = false;
    // From this time on the controller neither listens nor answers.
    std::optional<SimTime> SilentAfter;
    // Boot loader: acknowledge this many commands, then answer "?" (0 = refuse all).
    std::optional<unsigned> BootLoaderNakAfter;
    // Boot loader: this byte address reads back inverted.
    std::optional<std::uint16_t> CorruptReadbackAt;
    // The line goes away after this many bytes have crossed it, either way.
    std::optional<std::uint64_t> CloseAfterBytes;
    // The line goes away at this time.
    std::optional<SimTime> VanishAfter;
    // Seed of the random choices above, for reproducible runs.
    std::uint32_t Seed = 1;
};

struct ControllerOptions {
    FirmwareOptions Firmware;
    // After the line is switched to the boot-loader speed, the Program button is pressed this
    // much later. Zero: only on request.
    SimTime PressDelay = std::chrono::seconds(2);
    // Power up in the boot loader (as if the button were held at power-on).
    bool StartInBootLoader = false;
    // Block size the boot loader offers to programmers; 0: no block transfers.
    std::uint16_t BootLoaderBlockSize = 256;
    // As on the chip: the controller cannot see the host's line speed. A boot loader stays in
    // its command loop when the host leaves 19200 baud or closes the line, the automatic
    // Program press is not armed while it runs, and bytes the host sends at a speed other
    // than the running program's are framing errors, dropped. A pseudo-terminal has no
    // transmitter for the host to drain before it changes the speed, so bytes found waiting
    // when a change is noticed may have been sent at either speed; they are taken when either
    // fits. Off: leaving 19200 baud starts the firmware, and every byte is taken.
    bool SpeedBlind = false;
    FaultOptions Faults;
};

// The whole TQ-6 as seen from its serial port: the normal firmware, the boot loader, the
// Program button and the faults. Bytes go in through feed(); everything the controller sends
// comes back from feed(), advance() and pressProgramButton(). Time only moves through
// advance(), so tests run it without a port or a clock.
class Controller {
public:
    enum class Mode { Firmware, BootLoader };

    static constexpr unsigned kFirmwareBaud = 57600;
    static constexpr unsigned kBootLoaderBaud = 19200;

    explicit Controller(ControllerOptions options = {});
    // The firmware works on the controller's own configuration, so a controller stays where it
    // was made.
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Bytes from the host; returns what the controller sends in answer. `orSentAt`: a speed
    // the bytes may have been sent at instead of the line's (0: none), see SpeedBlind.
    std::string feed(std::string_view in, unsigned orSentAt = 0);

    // Lets `elapsed` pass; returns what the controller sends meanwhile (CI-V results, the
    // prompt of an automatic button press).
    std::string advance(SimTime elapsed);

    // Time from now until advance() has something to do, if anything is scheduled.
    std::optional<SimTime> nextEventIn() const;

    // The host changed the line speed (0: unknown). Switching to 19200 baud arms the automatic
    // button press; switching away from it while the boot loader runs starts the firmware,
    // which is what a controller does when its loader sees no more programming traffic
    // (unless SpeedBlind).
    void setLineSpeed(unsigned baud);

    // The Program button: the controller resets into its boot loader and sends the prompt.
    std::string pressProgramButton();

    // Power off and on: the firmware starts, the configuration and flash are kept.
    void powerCycle();

    Mode mode() const { return mode_; }
    SimTime now() const { return now_; }
    unsigned lineSpeed() const { return lineBaud_; }
    // The line has gone away (fault injection); nothing passes any more.
    bool vanished() const { return vanished_; }
    bool silent() const;
    // Bytes dropped as framing errors (SpeedBlind) since the start.
    std::uint64_t framingErrors() const { return framingErrors_; }

    // True once after the configuration or the flash changed (time to save).
    bool takeStateChanged();

    ControllerConfig& config() { return config_; }
    const ControllerConfig& config() const { return config_; }
    BootLoader& bootLoader() { return bootLoader_; }
    const BootLoader& bootLoader() const { return bootLoader_; }
    const Firmware& firmware() const { return firmware_; }

private:
    void startFirmware();
    std::string formatReplies(const std::vector<TNetPacket>& replies);
    std::string send(std::string out);
    std::optional<SimTime> nextEventAt() const;
    bool chance(double fraction);
    // SpeedBlind: the host's bytes arrive at a speed the running program does not use.
    bool atWrongSpeed(unsigned baud) const;

    ControllerOptions options_;
    ControllerConfig config_;
    Firmware firmware_;
    BootLoader bootLoader_;
    std::mt19937 random_;
    Mode mode_ = Mode::Firmware;
    SimTime now_{0};
    unsigned lineBaud_ = 0;
    std::optional<SimTime> pressAt_;
    std::uint64_t bytesOnLine_ = 0;
    std::uint64_t framingErrors_ = 0;
    bool vanished_ = false;
};

} // namespace tq6::sim
