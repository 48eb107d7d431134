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

void Firmware::handleRequest(const RequestFrame& req, RadioConfig& radio, SimTime now,
                             std::vector<TNetPacket>& replies) {
    const std::uint8_t addr = req.Address;
    const Bytes& p = req.Payload;
    auto& civEnd = civSearchEnds_[radioIndex(addr)];

    switch (static_cast<Msg>(req.Code)) {
    case Msg::StatusPoll:
        replies.push_back(reply(Msg::StatusReply, addr, {1}));
        if (!versionReported_) {
            versionReported_ = true;
            replies.push_back(
                reply(Msg::FirmwareVersionReport, addr,
                      Bytes(options_.VersionText.begin(), options_.VersionText.end())));
        }
        break;

    case Msg::RadioSetupRequest:
        replies.push_back(
            reply(Msg::RadioSetupReply, addr, Bytes(radio.Setup.begin(), radio.Setup.end())));
        break;

    case Msg::RadioSetupWrite:
        if (p.size() < kSetupSize)
            return;
        // The record is kept as sent; the firmware acts only on the Icom CI-V request below.
        std::copy_n(p.begin(), kSetupSize, radio.Setup.begin());
        changed_ = true;
        replies.push_back(reply(Msg::RadioSetupWritten, addr, {}));
        civEnd.reset();
        if (radio.Setup[kSetupType] == kRadioTypeIcom && radio.Setup[kSetupCiv] == kCivAutoDetect) {
            civEnd = now + options_.CivSearchTime;
            replies.push_back(reply(Msg::CivSearchStarted, addr, {}));
        }
        break;

    case Msg::AntennaTableRequest:
        replies.push_back(reply(Msg::AntennaTableReply, addr, antennaTableReply(0, radio)));
        break;

    case Msg::AntennaTableWrite:
        if (p.size() < kBandCount)
            return;
        // Numbers outside 0..8 (a tool sends FF for a band it has no choice for) leave that
        // band as it was; the reply shows what is actually kept.
        for (std::size_t b = 0; b < kBandCount; ++b)
            if (p[b] <= kAntennaCount)
                radio.Antennas[b] = p[b];
        changed_ = true;
        replies.push_back(reply(Msg::AntennaTableWritten, addr, antennaTableReply(0, radio)));
        break;

    case Msg::AntennaNameRequest:
        for (std::size_t i = 0; i < kAntennaCount; ++i)
            replies.push_back(reply(Msg::AntennaNameReply, addr, nameReply(i, radio)));
        break;

    case Msg::AntennaNameWrite: {
        if (p.empty() || p[0] < 1 || p[0] > kAntennaCount)
            return;
        // Each name has ten bytes of storage: longer names are cut, shorter ones padded.
        const std::size_t index = p[0] - 1u;
        AntennaName& name = radio.Names[index];
        name.fill(' ');
        std::copy_n(p.begin() + 1, std::min(p.size() - 1, kNameSize), name.begin());
        changed_ = true;
        replies.push_back(reply(Msg::AntennaNameWritten, addr, nameReply(index, radio)));
        break;
    }

    case Msg::RelayTableRequest:
        if (p.empty() || !validBand(p[0]))
            return;
        replies.push_back(
            reply(Msg::RelayTableReply, addr, bandWord(p[0], radio.Relays[p[0] - 1u])));
        break;

    case Msg::RelayTableWrite:
        if (p.size() < 3 || !validBand(p[0]))
            return;
        radio.Relays[p[0] - 1u] = static_cast<std::uint16_t>(p[1] << 8 | p[2]);
        changed_ = true;
        replies.push_back(
            reply(Msg::RelayTableWritten, addr, bandWord(p[0], radio.Relays[p[0] - 1u])));
        break;

    case Msg::SegmentLimitRequest:
        for (std::uint8_t band = 1; band <= kBandCount; ++band)
            replies.push_back(reply(Msg::SegmentLimitReply, addr,
                                    bandWord(band, radio.SegmentLimits[band - 1u])));
        break;

    case Msg::SegmentLimitWrite:
        if (p.size() < 3 || !validBand(p[0]))
            return;
        radio.SegmentLimits[p[0] - 1u] = static_cast<std::uint16_t>(p[1] << 8 | p[2]);
        changed_ = true;
        replies.push_back(
            reply(Msg::SegmentLimitWritten, addr, bandWord(p[0], radio.SegmentLimits[p[0] - 1u])));
        break;

    case Msg::RestoreDefaults: {
        if (p.empty() || p[0] < 1 || p[0] > 5)
            return;
        const auto section = static_cast<DefaultsSection>(p[0]);
        RestoreSection(radio, section);
        changed_ = true;
        Bytes payload{p[0]};
        if (section == DefaultsSection::RadioSetup) {
            civEnd.reset();
            payload = Prefixed(p[0], radio.Setup);
        } else if (section == DefaultsSection::AntennaTable) {
            payload = antennaTableReply(p[0], radio);
        }
        replies.push_back(reply(Msg::DefaultsRestored, addr, std::move(payload)));
        break;
    }

    default:
        break; // not a request this firmware knows
    }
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
