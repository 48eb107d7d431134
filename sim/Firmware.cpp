#include "Firmware.h"

#include <algorithm>
#include <utility>

namespace tq6::sim {

namespace {

TNetPacket reply(Msg message, std::uint8_t address, Bytes payload) {
    TNetPacket p;
    p.Code = code(message);
    p.Address = address;
    p.Payload = std::move(payload);
    return p;
}

bool validBand(std::uint8_t band) {
    return band >= 1 && band <= kBandCount;
}

Bytes bandWord(std::uint8_t band, std::uint16_t value) {
    return {band, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

// Antenna table as the controller reports it: a leading byte (0 in table replies, the section
// number when defaults were restored), then the twelve antenna numbers. Writes come without
// the leading byte.
Bytes antennaTableReply(std::uint8_t lead, const RadioConfig& radio) {
    return Prefixed(lead, radio.Antennas);
}

Bytes nameReply(std::size_t index, const RadioConfig& radio) {
    return Prefixed(static_cast<std::uint8_t>(index + 1), radio.Names[index]);
}

std::size_t radioIndex(std::uint8_t address) {
    return static_cast<std::size_t>(address - kFirstRadioAddress);
}

} // namespace

Firmware::Firmware(ControllerConfig& config, FirmwareOptions options)
    : config_(config), options_(std::move(options)) {}

void Firmware::start() {
    line_.clear();
    lineOverflow_ = false;
    versionReported_ = false;
    civSearchEnds_.fill(std::nullopt);
}

bool Firmware::takeConfigChanged() {
    return std::exchange(changed_, false);
}

bool Firmware::civSearchRunning(std::uint8_t address) const {
    return config_.atAddress(address) != nullptr && civSearchEnds_[radioIndex(address)].has_value();
}

void Firmware::receive(std::string_view bytes, SimTime now, std::vector<TNetPacket>& replies) {
    for (char c : bytes) {
        if (c == '[') {
            // A frame always starts with "[": whatever came before it was noise or the
            // remains of a broken frame.
            line_.assign(1, c);
            lineOverflow_ = false;
        } else if (c == kCR) {
            if (!lineOverflow_)
                handleLine(line_, now, replies);
            line_.clear();
            lineOverflow_ = false;
        } else if (line_.size() < kMaxLine) {
            line_.push_back(c);
        } else {
            lineOverflow_ = true;
        }
    }
}

void Firmware::handleLine(std::string_view line, SimTime now, std::vector<TNetPacket>& replies) {
    const auto req = DecodeRequest(line);
    if (!req)
        return;
    RadioConfig* radio = config_.atAddress(req->Address);
    if (radio == nullptr)
        return; // another unit on the bus
    handleRequest(*req, *radio, now, replies);
}

namespace {

// One request being answered: what came, for which radio, and what it may change.
struct Exchange {
    std::uint8_t addr;
    const Bytes& p;
    RadioConfig& radio;
    SimTime now;
    std::optional<SimTime>& civEnd; // the radio's CI-V search
    bool& versionReported;
    bool& changed;
    const FirmwareOptions& options;
    std::vector<TNetPacket>& replies;

    void answer(Msg message, Bytes payload = {}) {
        replies.push_back(reply(message, addr, std::move(payload)));
    }
};

// A request the firmware knows and how it answers it. A request too short or naming a band or
// an item that is not there goes unanswered.
struct RequestRow {
    Msg request;
    void (*handle)(Exchange&);
};

constexpr RequestRow kRequests[] = {
    {Msg::StatusPoll,
     [](Exchange& x) {
         x.answer(Msg::StatusReply, {1});
         if (!std::exchange(x.versionReported, true))
             x.answer(Msg::FirmwareVersionReport,
                      Bytes(x.options.VersionText.begin(), x.options.VersionText.end()));
     }},
    {Msg::RadioSetupRequest,
     [](Exchange& x) {
         x.answer(Msg::RadioSetupReply, Bytes(x.radio.Setup.begin(), x.radio.Setup.end()));
     }},
    {Msg::RadioSetupWrite,
     [](Exchange& x) {
         if (x.p.size() < kSetupSize)
             return;
         // The record is kept as sent; the firmware acts only on the Icom CI-V request below.
         std::copy_n(x.p.begin(), kSetupSize, x.radio.Setup.begin());
         x.changed = true;
         x.answer(Msg::RadioSetupWritten);
         x.civEnd.reset();
         if (x.radio.Setup[kSetupType] == kRadioTypeIcom &&
             x.radio.Setup[kSetupCiv] == kCivAutoDetect) {
             x.civEnd = x.now + x.options.CivSearchTime;
             x.answer(Msg::CivSearchStarted);
         }
     }},
    {Msg::AntennaTableRequest,
     [](Exchange& x) { x.answer(Msg::AntennaTableReply, antennaTableReply(0, x.radio)); }},
    {Msg::AntennaTableWrite,
     [](Exchange& x) {
         if (x.p.size() < kBandCount)
             return;
         // Numbers outside 0..8 (a tool sends FF for a band it has no choice for) leave that
         // band as it was; the reply shows what is actually kept.
         for (std::size_t b = 0; b < kBandCount; ++b)
             if (x.p[b] <= kAntennaCount)
                 x.radio.Antennas[b] = x.p[b];
         x.changed = true;
         x.answer(Msg::AntennaTableWritten, antennaTableReply(0, x.radio));
     }},
    {Msg::AntennaNameRequest,
     [](Exchange& x) {
         for (std::size_t i = 0; i < kAntennaCount; ++i)
             x.answer(Msg::AntennaNameReply, nameReply(i, x.radio));
     }},
    {Msg::AntennaNameWrite,
     [](Exchange& x) {
         if (x.p.empty() || x.p[0] < 1 || x.p[0] > kAntennaCount)
             return;
         // Each name has ten bytes of storage: longer names are cut, shorter ones padded.
         const std::size_t index = x.p[0] - 1u;
         AntennaName& name = x.radio.Names[index];
         name.fill(' ');
         std::copy_n(x.p.begin() + 1, std::min(x.p.size() - 1, kNameSize), name.begin());
         x.changed = true;
         x.answer(Msg::AntennaNameWritten, nameReply(index, x.radio));
     }},
    {Msg::RelayTableRequest,
     [](Exchange& x) {
         if (x.p.empty() || !validBand(x.p[0]))
             return;
         x.answer(Msg::RelayTableReply, bandWord(x.p[0], x.radio.Relays[x.p[0] - 1u]));
     }},
    {Msg::RelayTableWrite,
     [](Exchange& x) {
         if (x.p.size() < 3 || !validBand(x.p[0]))
             return;
         x.radio.Relays[x.p[0] - 1u] = static_cast<std::uint16_t>(x.p[1] << 8 | x.p[2]);
         x.changed = true;
         x.answer(Msg::RelayTableWritten, bandWord(x.p[0], x.radio.Relays[x.p[0] - 1u]));
     }},
    {Msg::SegmentLimitRequest,
     [](Exchange& x) {
         for (std::uint8_t band = 1; band <= kBandCount; ++band)
             x.answer(Msg::SegmentLimitReply, bandWord(band, x.radio.SegmentLimits[band - 1u]));
     }},
    {Msg::SegmentLimitWrite,
     [](Exchange& x) {
         if (x.p.size() < 3 || !validBand(x.p[0]))
             return;
         x.radio.SegmentLimits[x.p[0] - 1u] = static_cast<std::uint16_t>(x.p[1] << 8 | x.p[2]);
         x.changed = true;
         x.answer(Msg::SegmentLimitWritten, bandWord(x.p[0], x.radio.SegmentLimits[x.p[0] - 1u]));
     }},
    {Msg::RestoreDefaults,
     [](Exchange& x) {
         if (x.p.empty() || x.p[0] < 1 || x.p[0] > 5)
             return;
         const auto section = static_cast<DefaultsSection>(x.p[0]);
         RestoreSection(x.radio, section);
         x.changed = true;
         Bytes payload{x.p[0]};
         if (section == DefaultsSection::RadioSetup) {
             x.civEnd.reset();
             payload = Prefixed(x.p[0], x.radio.Setup);
         } else if (section == DefaultsSection::AntennaTable) {
             payload = antennaTableReply(x.p[0], x.radio);
         }
         x.answer(Msg::DefaultsRestored, std::move(payload));
     }},
};

} // namespace

void Firmware::handleRequest(const RequestFrame& req, RadioConfig& radio, SimTime now,
                             std::vector<TNetPacket>& replies) {
    const auto row =
        std::find_if(std::begin(kRequests), std::end(kRequests),
                     [&req](const RequestRow& r) { return code(r.request) == req.Code; });
    if (row == std::end(kRequests))
        return; // not a request this firmware knows
    Exchange exchange{
        req.Address,      req.Payload, radio,    now,    civSearchEnds_[radioIndex(req.Address)],
        versionReported_, changed_,    options_, replies};
    row->handle(exchange);
}

void Firmware::advance(SimTime now, std::vector<TNetPacket>& replies) {
    for (std::size_t i = 0; i < civSearchEnds_.size(); ++i) {
        auto& end = civSearchEnds_[i];
        if (!end || *end > now)
            continue;
        end.reset();
        RadioConfig& radio = config_.Radios[i];
        radio.Setup[kSetupCiv] = options_.CivFoundAddress;
        changed_ = true;
        replies.push_back(reply(Msg::CivAddressFound,
                                static_cast<std::uint8_t>(kFirstRadioAddress + i),
                                {options_.CivFoundAddress}));
    }
}

std::optional<SimTime> Firmware::nextEvent() const {
    std::optional<SimTime> next;
    for (const auto& end : civSearchEnds_)
        if (end && (!next || *end < *next))
            next = end;
    return next;
}

} // namespace tq6::sim
