// Bytes from the line as the tool takes them: the receive ring, the reply decoder and, for each
// message code, the payload decoder that the main window's ParseData hands it to (through the
// pages' Apply routines), without the widgets. The link counters get a tick per chunk and the
// status replies, as the window's timer and ParseData give them.
//
// Input: byte 0 picks the radio address (0x18 to 0x1C; 0x18 answers to no radio), byte 1 the
// chunk sizes, the rest is the line.

#include "AntennaCodec.h"
#include "Frame.h"
#include "FuzzCheck.h"
#include "LinkMonitor.h"
#include "MessageCodes.h"
#include "RadioSetupCodec.h"
#include "RelayCodec.h"
#include "RxPath.h"
#include "SegmentCodec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace tq6;

namespace {

// Chunk sizes a serial port hands over: single bytes, short reads, exactly the ring, just past
// it and several rings at once.
constexpr std::array<std::size_t, 12> kChunkSizes{1,   2,   3,   7,   13,  64,
                                                  255, 256, 257, 300, 511, 1024};

// How deep a line handler may feed further bytes, as a modal notice or the link-up waits do
// while a reply is handled. Bounded so that an input of one-byte chunks cannot exhaust the stack.
constexpr int kMaxNesting = 4;

void CheckAntennaTable(const Bytes& payload) {
    const auto table = DecodeAntennaTable(payload);
    FUZZ_CHECK(table.has_value() == (payload.size() >= 13));
    if (!table)
        return;
    for (std::size_t band = 0; band < table->size(); ++band) {
        // The page chooses entry *antenna in a box of "none" and eight antennas.
        if (const auto& antenna = (*table)[band]) {
            FUZZ_CHECK(*antenna >= 0 && *antenna <= kAntennaCount);
            FUZZ_CHECK(*antenna == payload[band + 1]);
        } else {
            FUZZ_CHECK(payload[band + 1] > kAntennaCount);
        }
    }
}

void CheckRadioSetup(const Bytes& record) {
    const auto u = DecodeRadioSetup(record);
    FUZZ_CHECK(u.has_value() == (record.size() >= kRadioSetupSize));
    if (!u)
        return;
    // The page chooses these entries in lists of exactly these lengths.
    FUZZ_CHECK(!u->type || (*u->type >= 0 && *u->type < kRadioTypeCount));
    FUZZ_CHECK(!u->baud || (*u->baud >= 0 && *u->baud < kBaudRateCount));
    FUZZ_CHECK(!u->aux || (*u->aux >= 0 && *u->aux < kAuxModeCount));
    FUZZ_CHECK(!u->switchAddress ||
               (*u->switchAddress >= kSwitchMin && *u->switchAddress <= kSwitchMax));
    const std::string civ = CivText(u->civ);
    FUZZ_CHECK(ParseCivAddress(civ) == u->civ);
    // A record the page shows whole goes back out as it came, flags as 0 or 1.
    if (u->type && u->baud && u->aux && u->switchAddress) {
        RadioSetup s;
        s.type = *u->type;
        s.baud = *u->baud;
        s.civ = u->civ;
        s.flags = u->flags;
        s.aux = *u->aux;
        s.switchAddress = *u->switchAddress;
        const Bytes out = EncodeRadioSetup(s);
        FUZZ_CHECK(out.size() == kRadioSetupSize);
        for (std::size_t i = 0; i < kRadioSetupSize; ++i)
            FUZZ_CHECK(out[i] == (i >= 3 && i <= 6 ? (record[i] != 0) : record[i]));
    }
}

void CheckRelayTable(const Bytes& payload) {
    const auto answer = DecodeRelayAnswer(payload);
    if (!answer)
        return;
    // The page stores the pattern at index band - 1 of its twelve.
    FUZZ_CHECK(answer->band >= 1 && answer->band <= kBandCount);
    FUZZ_CHECK(DecodeRelayAnswer(EncodeRelayWrite(answer->band, answer->pattern)) == answer);
}

void CheckSegmentLimit(const Bytes& payload) {
    const auto answer = DecodeSegmentAnswer(payload);
    if (!answer)
        return;
    // The page writes into edit band - 1 of its twelve.
    FUZZ_CHECK(answer->band >= 1 && answer->band <= kBandCount);
    FUZZ_CHECK(DecodeSegmentAnswer(EncodeSegmentWrite(answer->band, answer->limitKHz)) == answer);
}

void CheckAntennaName(const Bytes& payload) {
    const auto received = DecodeAntennaName(payload);
    if (!received)
        return;
    // The page writes into name edit `antenna` of 1 to 8.
    FUZZ_CHECK(received->antenna >= 1 && received->antenna <= kAntennaCount);
    FUZZ_CHECK(received->name.size() + 1 == payload.size());
}

class Receiver {
public:
    Receiver(std::uint8_t address, std::string_view data, std::uint8_t sizes)
        : address_(address), data_(data), sizes_(sizes) {
        link_.portOpened();
    }

    void Run() {
        while (pos_ < data_.size()) {
            FeedNextChunk();
            CheckLink();
        }
        // Everything fed has been taken out of the ring, and the lines are the bytes kept
        // between carriage returns, in order, less those that ran past the longest line: such
        // a line is dropped whole, up to its carriage return.
        FUZZ_CHECK(rx_.RxBuffer().Count == 0);
        std::vector<std::string> expected;
        std::string current;
        bool overlong = false;
        std::size_t overlongLines = 0;
        for (const char c : data_) {
            const auto b = static_cast<std::uint8_t>(c);
            if (b == 0x0D) {
                if (!overlong)
                    expected.push_back(current);
                current.clear();
                overlong = false;
            } else if (b >= 0x1F && b <= 0x7F && !overlong) {
                if (current.size() < RxAssembler::kMaxLineLength) {
                    current.push_back(c);
                } else {
                    current.clear();
                    overlong = true;
                    ++overlongLines;
                }
            }
        }
        FUZZ_CHECK(rx_.RxLine() == current);
        FUZZ_CHECK(rx_.RxLine().size() <= RxAssembler::kMaxLineLength);
        FUZZ_CHECK(lines_ == expected);
        FUZZ_CHECK(rx_.overlongLines() == overlongLines);
        FUZZ_CHECK(overflows_ == overlongLines);
    }

private:
    void FeedNextChunk() {
        const std::size_t size = kChunkSizes[(sizes_ + chunks_++) % kChunkSizes.size()];
        const std::string_view chunk = data_.substr(pos_, size);
        pos_ += chunk.size();
        link_.tick();
        rx_.feed(chunk);
    }

    void CheckLink() const {
        FUZZ_CHECK(link_.LinkAliveTicks >= 0 && link_.LinkAliveTicks <= LinkMonitor::kAliveTicks);
        FUZZ_CHECK(link_.PollCountdown >= 0 && link_.PollCountdown <= LinkMonitor::kPollGap);
        FUZZ_CHECK(link_.ConnectPollsLeft >= 0 &&
                   link_.ConnectPollsLeft <= LinkMonitor::kConnectPolls);
        FUZZ_CHECK(link_.WaitCounter >= 0);
        FUZZ_CHECK(!link_.loadsRunning());
    }

    // A notice or the link-up waits run the event loop, which may deliver the next chunk.
    void NestedReceive() {
        if (nesting_ >= kMaxNesting || pos_ >= data_.size())
            return;
        ++nesting_;
        FeedNextChunk();
        --nesting_;
    }

    void OnLine(std::string line) {
        FUZZ_CHECK(line.size() <= RxAssembler::kMaxLineLength);
        for (const char c : line) {
            const auto b = static_cast<std::uint8_t>(c);
            FUZZ_CHECK(b >= 0x1F && b <= 0x7F);
        }
        lines_.push_back(line);

        TNetPacket p;
        if (!DecodeReply(line, address_, p))
            return;
        FUZZ_CHECK(line.size() >= 13 && p.Address == address_);
        FUZZ_CHECK(p.Payload.size() <= (line.size() - 13) / 2);
        // What was accepted reads the same once written out again.
        std::string again = FormatReply(p.Code, p.Address, p.Payload, p.RouteByte, p.HeaderByte);
        FUZZ_CHECK(again.back() == kCR);
        again.pop_back();
        TNetPacket q;
        FUZZ_CHECK(DecodeReply(again, address_, q) && q == p);

        Dispatch(p);
    }

    // The codes as the main window sorts them, each to the decoder its page routine uses.
    void Dispatch(const TNetPacket& p) {
        switch (static_cast<Msg>(p.Code)) {
        case Msg::StatusReply:
            if (!p.Payload.empty() && p.Payload[0] == 1) {
                if (link_.statusReplyNeedsLoads()) {
                    NestedReceive(); // the waits between the page loads
                    link_.linkUpLoadsDone();
                }
                link_.markConnected();
                FUZZ_CHECK(link_.LinkState == lsConnected);
            }
            break;
        case Msg::DefaultsRestored:
            if (p.Payload.empty())
                break;
            switch (static_cast<DefaultsSection>(p.Payload[0])) {
            case DefaultsSection::RadioSetup:
                // The radio page drops the section byte in front of the record.
                CheckRadioSetup(Bytes(p.Payload.begin() + 1, p.Payload.end()));
                break;
            case DefaultsSection::AntennaTable:
                // The antenna decoder skips byte 0, here the section byte.
                CheckAntennaTable(p.Payload);
                break;
            default:
                break; // logged only
            }
            break;
        case Msg::AntennaTableReply:
        case Msg::AntennaTableWritten:
            CheckAntennaTable(p.Payload);
            break;
        case Msg::RelayTableReply:
        case Msg::RelayTableWritten:
            CheckRelayTable(p.Payload);
            break;
        case Msg::SegmentLimitReply:
        case Msg::SegmentLimitWritten:
            CheckSegmentLimit(p.Payload);
            break;
        case Msg::CivSearchStarted:
            NestedReceive(); // the notice
            break;
        case Msg::CivAddressFound:
            if (!p.Payload.empty()) {
                const std::string digits = CivText(p.Payload[0]);
                FUZZ_CHECK(ParseCivAddress(digits) == p.Payload[0]);
                NestedReceive(); // the notice
            }
            break;
        case Msg::FirmwareVersionReport: {
            // Shown as text, whatever its bytes.
            const std::string text(p.Payload.begin(), p.Payload.end());
            FUZZ_CHECK(text.size() == p.Payload.size());
            break;
        }
        case Msg::RadioSetupReply:
            CheckRadioSetup(p.Payload);
            break;
        case Msg::AntennaNameReply:
        case Msg::AntennaNameWritten:
            CheckAntennaName(p.Payload);
            break;
        default:
            break;
        }
    }

    const std::uint8_t address_;
    const std::string_view data_;
    const std::uint8_t sizes_;
    std::size_t pos_ = 0;
    std::size_t chunks_ = 0;
    int nesting_ = 0;
    LinkMonitor link_;
    std::vector<std::string> lines_;
    std::size_t overflows_ = 0;
    RxAssembler rx_{[this](std::string line) { OnLine(std::move(line)); },
                    [this] { ++overflows_; }};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const auto address = static_cast<std::uint8_t>(0x18 + data[0] % 5);
    Receiver receiver(address, std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2),
                      data[1]);
    receiver.Run();
    return 0;
}
