// The simulated controller's byte interface, as tq6-sim drives it from its pseudo-terminal:
// bytes from the host, line speed changes, the Program button, power cycles and time passing.
// Nothing is saved: the state file belongs to the executable, not to the controller.
//
// Input: byte 0 sets the options (bit 0 start in the boot loader, bit 1 no block transfers,
// bit 2 Program pressed only on request, bit 3 replies from the wrong address), then steps of
// [control][length][length bytes for the controller]. Control: bits 0-1 line speed (keep,
// 57600, 19200, unknown), bits 2-4 time to let pass, bit 5 press Program, bit 6 power cycle,
// bit 7 feed the bytes one at a time.
//
// Invariants: the firmware sends only whole, well-formed reply lines for radios 1 to 4; a
// press or power cycle puts the controller where it should be; time moves as it is told.

#include "Controller.h"
#include "Frame.h"
#include "FuzzCheck.h"
#include "MessageCodes.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace tq6;
using namespace tq6::sim;
using namespace std::chrono_literals;

namespace {

bool IsReplyCode(std::uint8_t c) {
    switch (static_cast<Msg>(c)) {
    case Msg::StatusReply:
    case Msg::DefaultsRestored:
    case Msg::AntennaTableReply:
    case Msg::AntennaTableWritten:
    case Msg::RelayTableReply:
    case Msg::RelayTableWritten:
    case Msg::RadioSetupWritten:
    case Msg::SegmentLimitReply:
    case Msg::SegmentLimitWritten:
    case Msg::CivSearchStarted:
    case Msg::CivAddressFound:
    case Msg::FirmwareVersionReport:
    case Msg::RadioSetupReply:
    case Msg::AntennaNameReply:
    case Msg::AntennaNameWritten:
        return true;
    default:
        return false;
    }
}

// Everything the firmware sends is reply lines, each exactly as FormatReply writes it.
void CheckReplyLines(std::string_view out) {
    while (!out.empty()) {
        const std::size_t cr = out.find(kCR);
        FUZZ_CHECK(cr != std::string_view::npos);
        const std::string_view line = out.substr(0, cr);
        out.remove_prefix(cr + 1);
        FUZZ_CHECK(line.size() >= 14);
        const std::uint8_t address = HexPairValue(line[7], line[8]);
        FUZZ_CHECK(address >= kFirstRadioAddress && address < kFirstRadioAddress + kRadioCount);
        TNetPacket p;
        FUZZ_CHECK(DecodeReply(line, address, p));
        FUZZ_CHECK(IsReplyCode(p.Code));
        std::string again = FormatReply(p.Code, p.Address, p.Payload);
        again.pop_back();
        FUZZ_CHECK(again == line);
    }
}

constexpr std::array<SimTime, 8> kPauses{0us, 1ms, 50ms, 500ms, 2s, 3s, -1us, 60s};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    ControllerOptions options;
    options.StartInBootLoader = (flags & 0x01) != 0;
    if (flags & 0x02)
        options.BootLoaderBlockSize = 0;
    if (flags & 0x04)
        options.PressDelay = 0s;
    options.Faults.WrongAddress = (flags & 0x08) != 0;
    Controller c(options);
    FUZZ_CHECK(c.mode() == (options.StartInBootLoader ? Controller::Mode::BootLoader
                                                      : Controller::Mode::Firmware));

    std::size_t pos = 1;
    while (pos + 2 <= size) {
        const std::uint8_t control = data[pos];
        const std::size_t length = std::min<std::size_t>(data[pos + 1], size - pos - 2);
        const std::string_view bytes(reinterpret_cast<const char*>(data) + pos + 2, length);
        pos += 2 + length;

        switch (control & 0x03) {
        case 1: {
            // A switch to the firmware's speed leaves the boot loader; the same speed again is
            // no switch.
            const bool change = c.lineSpeed() != Controller::kFirmwareBaud;
            c.setLineSpeed(Controller::kFirmwareBaud);
            FUZZ_CHECK(!change || c.mode() == Controller::Mode::Firmware);
            break;
        }
        case 2:
            c.setLineSpeed(Controller::kBootLoaderBaud);
            break;
        case 3:
            c.setLineSpeed(0);
            break;
        default:
            break;
        }
        if (control & 0x20) {
            FUZZ_CHECK(c.pressProgramButton() == std::string(1, BootLoader::kPrompt));
            FUZZ_CHECK(c.mode() == Controller::Mode::BootLoader);
            FUZZ_CHECK(c.bootLoader().wordAddress() == 0 && !c.bootLoader().programmingMode());
        }
        if (control & 0x40) {
            c.powerCycle();
            FUZZ_CHECK(c.mode() == Controller::Mode::Firmware);
        }

        const auto feed = [&](std::string_view in) {
            const bool firmware = c.mode() == Controller::Mode::Firmware;
            const std::string out = c.feed(in);
            // The firmware never hands over to the boot loader by itself.
            if (firmware) {
                FUZZ_CHECK(c.mode() == Controller::Mode::Firmware);
                CheckReplyLines(out);
            }
        };
        if (control & 0x80) {
            for (std::size_t i = 0; i < bytes.size(); ++i)
                feed(bytes.substr(i, 1));
        } else {
            feed(bytes);
        }

        SimTime pause = kPauses[(control >> 2) & 0x07];
        if (pause < 0us) // up to whatever is due next
            pause = c.nextEventIn().value_or(0us);
        const SimTime before = c.now();
        const bool firmware = c.mode() == Controller::Mode::Firmware;
        std::string out = c.advance(pause);
        FUZZ_CHECK(c.now() == before + pause);
        // Replies due (found CI-V addresses), then possibly the prompt of a Program press.
        if (!out.empty() && out.back() == BootLoader::kPrompt) {
            out.pop_back();
            FUZZ_CHECK(c.mode() == Controller::Mode::BootLoader);
        }
        if (firmware)
            CheckReplyLines(out);
        else
            FUZZ_CHECK(out.empty());
        FUZZ_CHECK(!c.vanished());
    }
    return 0;
}
