/*
 * Reads and writes a controller's backup sections over the device link, one radio and one section
 * at a time, by sending requests and running the Qt event loop until the awaited replies arrive.
 * read() and write() first install an interceptor through Borrowed, which routes every packet to
 * received(). received() hands each reply whose code matches the current Expect to its take
 * callback, and request() sends again until that Expect's complete callback holds. A value read is
 * accepted only once two replies agree on it in agreed(), and each written section counts as
 * confirmed only when reading it back gives the same values. The link's stateShown signal counts
 * the ticks that every timeout is measured in, and a lost port, a closed link or a stop request
 * ends each wait early.
 */
#include "StationSession.h"

#include "AntennaCodec.h"
#include "DeviceLink.h"
#include "RelayCodec.h"
#include "SegmentCodec.h"

#include <QCoreApplication>
#include <algorithm>

namespace tq6 {

// One awaited kind of reply: received() matches packets against `code`, `take` absorbs each
// matching one, and `complete` tells request() when everything awaited has arrived.
struct StationSession::Expect {
    Msg code;
    // Takes a reply with that code; returns whether it was one of those awaited.
    std::function<bool(const TNetPacket&)> take;
    // Polled by waitFor() between events; true ends the current attempt as a success.
    std::function<bool()> complete;
};

namespace {

// The radio setup record as it is, field by field; ranges are a backup document's business.
RadioSetup RawSetup(const Bytes& p) {
    // Reads bytes 0 to 8 directly, with no size check; readSection() only passes records already
    // cut to kRadioSetupSize bytes.
    RadioSetup s;
    s.type = p[0];
    s.baud = p[1];
    s.civ = p[2];
    for (std::size_t i = 0; i < s.flags.size(); ++i)
        s.flags[i] = p[3 + i] != 0;
    s.aux = p[7];
    s.switchAddress = p[8];
    return s;
}

// The bytes from `from` to the end, as a string; `from` must not exceed the payload's size.
std::string ToStd(const Bytes& bytes, std::size_t from) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// Clears the interceptor and puts back the operator's radio however the session ends.
class Borrowed {
public:
    // The radio index is saved before the interceptor goes in, so the destructor restores it even
    // though read() and write() change it for each radio; being a destructor, this also runs on
    // every early return after a failure.
    Borrowed(DeviceLink& link, DeviceLink::Handler interceptor)
        : link_(link), radioIndex_(link.radioIndex()) {
        link_.setInterceptor(std::move(interceptor));
    }
    ~Borrowed() {
        link_.setInterceptor({});
        link_.setRadioIndex(radioIndex_);
    }
    // A copy would clear the interceptor and reset the radio index a second time.
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

private:
    DeviceLink& link_;
    int radioIndex_;
};

} // namespace

// For example, radio 2 gives "radio 2 " followed by the section's name.
QString DescribeItem(int radio, BackupSection section) {
    return QStringLiteral("radio %1 %2")
        .arg(radio)
        .arg(QString::fromStdString(SectionName(section)));
}

StationSession::StationSession(DeviceLink& link, QObject* parent) : QObject(parent), link_(link) {
    // The link shows its state once per tick it counts: the session's clock.
    connect(&link_, &DeviceLink::stateShown, this, [this] { ++ticks_; });
    // No reply can come over a port that is gone: every wait ends at once.
    connect(&link_, &DeviceLink::portLost, this,
            [this](const QString& device, const QString& reason) {
                halt_ = Halt::PortLost;
                // read() and write() report this text in place of the failing section's own error.
                lostText_ = "Lost the port " + device + " (" + reason + ")";
            });
}

// A soft stop: a read gives up the wait in flight at once (see waitsGivenUp), while a write
// finishes and confirms its current section and then leaves the rest unwritten.
void StationSession::requestStop() {
    stopRequested_ = true;
}

// Also ends the waits of a write, so the section in flight fails and write() reports it as
// interrupted.
void StationSession::stopNow() {
    stopRequested_ = stopNow_ = true;
}

// A stop request ends waits only while reading_ is set; during a write only stopNow() does.
bool StationSession::waitsGivenUp() const {
    return halt_ == Halt::PortLost || !link_.isOpen() || stopNow_ || (reading_ && stopRequested_);
}

StationSession::~StationSession() = default;

// Checks `done` before anything else, so a condition that already holds returns true even when
// waits are given up. Ticks count from entry: with ticks_ at 10 and `ticks` 3, it gives up once
// ticks_ reaches 13. processEvents blocks until some event arrives, so the loop wakes on link
// ticks and packets.
bool StationSession::waitFor(const std::function<bool()>& done, int ticks) {
    const int start = ticks_;
    while (!done()) {
        if (waitsGivenUp() || ticks_ - start >= ticks)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A stop request ends the wait as well (the condition returns true), but the result is then false.
bool StationSession::awaitLink(int ticks) {
    return waitFor([this] { return stopRequested_ || link_.state() == lsConnected; }, ticks) &&
           !stopRequested_;
}

// The firmware version report is kept whatever is awaited, so read() can put it in the backup;
// other packets reach `take` only while an Expect of their code is set.
void StationSession::received(const TNetPacket& packet) {
    if (packet.Code == code(Msg::FirmwareVersionReport))
        version_ = ToStd(packet.Payload, 0);
    if (expect_ && packet.Code == code(expect_->code))
        expect_->take(packet);
}

// expect_ points at the caller's Expect only for this call and is cleared before returning, so
// replies arriving later are dropped by received(). The Expect's captured state carries over
// between attempts, so replies to an earlier send still count.
bool StationSession::request(Msg code, const Bytes& payload, Expect& expect) {
    expect_ = &expect;
    bool done = false;
    // A lost request or reply is sent again; the line carries no acknowledgements of its own.
    for (int attempt = 0; attempt < kAttempts && !done && !waitsGivenUp(); ++attempt) {
        link_.send(code, payload);
        done = waitFor(expect.complete, kReplyTicks);
    }
    expect_ = nullptr;
    return done;
}

// Runs rounds of one request each; an item settles when the same value has been seen twice, in one
// round or across rounds. Example with two items: round 1 reports A and B, round 2 reports A and
// C, which settles item 0; round 3 reports C for item 1, which settles it. `heard` belongs to the
// caller and keeps its value across calls.
bool StationSession::agreed(int radio, BackupSection section, Msg code, const Bytes& payload,
                            Msg reply, int items, const Readings& readings,
                            std::vector<Bytes>& values, bool& heard, QString* error) {
    const auto count = static_cast<std::size_t>(items);
    // Each item's values as reported so far, and the value two replies agreed on.
    // A handful of values per item at most: a list, searched by equality (an ordered map of
    // byte vectors trips GCC 12's -O3 bounds warning on its three-way compare).
    std::vector<std::vector<std::pair<Bytes, int>>> seen(count);
    // Returns a reference to the value's count, adding it with a count of zero the first time it
    // is seen.
    const auto timesSeen = [&seen](std::size_t i, const Bytes& value) -> int& {
        for (auto& [v, n] : seen[i])
            if (v == value)
                return n;
        return seen[i].emplace_back(value, 0).second;
    };
    // Once set, an item's value stays; later, different reports for it are ignored.
    std::vector<std::optional<Bytes>> settled(count);
    const auto allSettled = [&] {
        return std::all_of(settled.begin(), settled.end(),
                           [](const std::optional<Bytes>& v) { return v.has_value(); });
    };
    QString refused; // the last value a restore would refuse
    int rounds = 0;
    int silent = 0; // reads in a row without any reply
    for (; rounds < kReadRounds && !allSettled(); ++rounds) {
        // A read is complete once every item not yet settled was reported again.
        std::vector<bool> answered(count, false);
        bool any = false;
        // Readings whose item is out of range are skipped. A refused reading counts as an answer
        // for the round but never settles its item, so an item that is always refused ends as
        // Unreliable after kReadRounds.
        Expect e{reply,
                 [&](const TNetPacket& p) {
                     bool took = false;
                     for (const Reading& r : readings(p)) {
                         if (r.item < 0 || r.item >= items)
                             continue;
                         const auto i = static_cast<std::size_t>(r.item);
                         // `took` tells received() the packet carried at least one usable reading.
                         took = any = heard = true;
                         answered[i] = true;
                         if (!r.refused.isEmpty())
                             refused = r.refused;
                         else if (!settled[i] && ++timesSeen(i, r.value) >= 2)
                             settled[i] = r.value;
                     }
                     return took;
                 },
                 [&] {
                     for (std::size_t i = 0; i < count; ++i)
                         if (!settled[i] && !answered[i])
                             return false;
                     return true;
                 }};
        const bool complete = request(code, payload, e);
        // Counts consecutive rounds in which no usable reading arrived at all.
        silent = any ? 0 : silent + 1;
        // Nothing at all, again and again, from a controller that answered this section a
        // moment ago is a line that garbles every reply; from the start, or twice in a row,
        // it is a controller that does not answer.
        if (!complete && silent > 0 && (!heard || silent > 1 || !link_.isOpen())) {
            readFailure_ = ReadFailure::NoAnswer;
            *error = "No answer from the controller for " + DescribeItem(radio, section);
            return false;
        }
    }
    // Every round was spent and some item never got two equal reports.
    if (!allSettled()) {
        readFailure_ = ReadFailure::Unreliable;
        *error = QStringLiteral("The controller's replies for %1 did not agree over %2 reads")
                     .arg(DescribeItem(radio, section))
                     .arg(rounds);
        if (!refused.isEmpty())
            *error += "; a reply a restore would refuse: " + refused;
        return false;
    }
    // `values` is only replaced on success, in item order.
    values.clear();
    for (const auto& v : settled)
        values.push_back(*v);
    return true;
}

// Resets readFailure_, then fills only this section's fields of `into`; writeSection() depends on
// the other fields being left alone.
bool StationSession::readSection(int radio, BackupSection section, RadioBackup& into,
                                 QString* error) {
    readFailure_ = ReadFailure::None;
    // Big-endian: the bytes 0x01 and 0x2C give 300.
    const auto word = [](const Bytes& v) { return static_cast<std::uint16_t>(v[0] << 8 | v[1]); };
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    using Found = std::vector<Reading>;
    std::vector<Bytes> values;
    bool heard = false;
    switch (section) {
    case BackupSection::RadioSetup:
        if (!agreed(
                radio, section, Msg::RadioSetupRequest, {}, Msg::RadioSetupReply, 1,
                [&](const TNetPacket& p) {
                    // A short record is reported as refused: it answers the round but can never
                    // settle.
                    if (p.Payload.size() < kRadioSetupSize)
                        return Found{{0, {}, "a record cut short"}};
                    const Bytes record(p.Payload.begin(),
                                       p.Payload.begin() + std::ptrdiff_t(kRadioSetupSize));
                    // A record that SetupProblem objects to is also reported as refused, so it
                    // never settles either.
                    return Found{{0, record, text(SetupProblem(RawSetup(record)))}};
                },
                values, heard, error))
            return false;
        into.setup = RawSetup(values[0]);
        return true;
    case BackupSection::AntennaNames:
        if (!agreed(
                radio, section, Msg::AntennaNameRequest, {0}, Msg::AntennaNameReply, kAntennaCount,
                [&](const TNetPacket& p) {
                    // A packet that does not decode gives no readings, so it does not answer the
                    // round.
                    const auto name = DecodeAntennaName(p.Payload);
                    if (!name)
                        return Found{};
                    const QString problem = text(StoredNameProblem(name->name));
                    // Antennas are numbered from 1 in the reply and from 0 as items; a number
                    // outside the range is skipped by `take`.
                    return Found{{name->antenna - 1, Bytes(name->name.begin(), name->name.end()),
                                  problem.isEmpty() ? problem
                                                    : QStringLiteral("antenna %1: a name of %2")
                                                          .arg(name->antenna)
                                                          .arg(problem)}};
                },
                values, heard, error))
            return false;
        for (std::size_t i = 0; i < values.size(); ++i)
            into.antennaNames[i] = std::string(values[i].begin(), values[i].end());
        return true;
    case BackupSection::DefaultAntennas:
        if (!agreed(
                radio, section, Msg::AntennaTableRequest, {}, Msg::AntennaTableReply, kBandCount,
                [&](const TNetPacket& p) {
                    // A leading byte of the controller's own, then one byte per band.
                    Found found;
                    // One reply carries every band; bands past the payload's end are reported as
                    // refused.
                    for (int b = 0; b < kBandCount; ++b) {
                        const auto at = static_cast<std::size_t>(b + 1);
                        if (at >= p.Payload.size()) {
                            found.push_back({b, {}, "a table cut short"});
                            continue;
                        }
                        const std::string problem = DefaultAntennaProblem(p.Payload[at]);
                        found.push_back(
                            {b,
                             {p.Payload[at]},
                             problem.empty()
                                 ? QString()
                                 : QStringLiteral("band %1: %2").arg(b + 1).arg(text(problem))});
                    }
                    return found;
                },
                values, heard, error))
            return false;
        for (std::size_t b = 0; b < values.size(); ++b)
            into.defaultAntennas[b] = values[b][0];
        return true;
    case BackupSection::Relays:
        // One single-item agreement per band; `heard` carries over, so a band that stays silent
        // after earlier bands answered gets a second round before counting as no answer.
        for (int band = 1; band <= kBandCount; ++band) {
            if (!agreed(
                    radio, section, Msg::RelayTableRequest, EncodeRelayRequest(band),
                    Msg::RelayTableReply, 1,
                    [&](const TNetPacket& p) {
                        const Bytes& v = p.Payload;
                        // Replies about another band are left out, so they answer nothing for this
                        // one.
                        if (v.empty() || v[0] != band)
                            return Found{};
                        if (v.size() < 3)
                            return Found{{0, {}, "a relay pattern cut short"}};
                        return Found{{0, {v[1], v[2]}, {}}};
                    },
                    values, heard, error))
                return false;
            into.relayPatterns[static_cast<std::size_t>(band - 1)] = word(values[0]);
        }
        return true;
    case BackupSection::BandLimits:
        if (!agreed(
                radio, section, Msg::SegmentLimitRequest, {0}, Msg::SegmentLimitReply, kBandCount,
                [&](const TNetPacket& p) {
                    const Bytes& v = p.Payload;
                    // Band numbers outside 1 to kBandCount are ignored; a valid band n becomes
                    // item n - 1.
                    if (v.empty() || v[0] < 1 || v[0] > kBandCount)
                        return Found{};
                    if (v.size() < 3)
                        return Found{{v[0] - 1, {}, "a band limit cut short"}};
                    return Found{{v[0] - 1, {v[1], v[2]}, {}}};
                },
                values, heard, error))
            return false;
        for (std::size_t b = 0; b < values.size(); ++b)
            into.bandLimitsKHz[b] = word(values[b]);
        return true;
    }
    // Reached only for a section value outside the cases above.
    return false;
}

// Writes the section, then reads it back and compares. `differs` is set only once the read-back
// succeeded; on a failed write or read-back it keeps the caller's value.
bool StationSession::writeSection(const RadioBackup& radio, BackupSection section, QString* error,
                                  bool* differs) {
    const auto noAnswer = [&](const QString& what) {
        *error = "No answer from the controller to " + what;
        return false;
    };
    // One write and its acknowledging reply, told apart by `matches`.
    const auto written = [&](Msg write, const Bytes& payload, Msg reply,
                             const std::function<bool(const TNetPacket&)>& matches) {
        bool got = false;
        // `got` latches once a matching reply came, so a later reply that does not match cannot
        // undo it; per-item writes use `matches` to leave out replies naming another antenna or
        // band.
        Expect e{reply, [&](const TNetPacket& p) { return got = got || matches(p); },
                 [&] { return got; }};
        return request(write, payload, e);
    };
    // Relay patterns and band limits go one band at a time, each acknowledged for its band.
    const auto eachBand = [&](const auto& values, Msg write, auto encode, Msg reply, auto decode,
                              const QString& what) {
        for (int band = 1; band <= kBandCount; ++band) {
            const auto value = values[static_cast<std::size_t>(band - 1)];
            if (!written(write, encode(band, value), reply, [band, decode](const TNetPacket& p) {
                    const auto answer = decode(p.Payload);
                    return answer && answer->band == band;
                }))
                return noAnswer(what + QString::number(band));
        }
        return true;
    };
    switch (section) {
    case BackupSection::RadioSetup:
        if (!written(Msg::RadioSetupWrite, EncodeRadioSetup(radio.setup), Msg::RadioSetupWritten,
                     [](const TNetPacket&) { return true; }))
            return noAnswer("the radio setup");
        break;
    case BackupSection::AntennaNames:
        for (int n = 1; n <= kAntennaCount; ++n) {
            const std::string& name = radio.antennaNames[static_cast<std::size_t>(n - 1)];
            if (!written(Msg::AntennaNameWrite, Prefixed(static_cast<std::uint8_t>(n), name),
                         Msg::AntennaNameWritten, [n](const TNetPacket& p) {
                             const auto answer = DecodeAntennaName(p.Payload);
                             return answer && answer->antenna == n;
                         }))
                return noAnswer("the name of antenna " + QString::number(n));
        }
        break;
    case BackupSection::DefaultAntennas: {
        // Zeroed first, then filled for row.size() entries from the backup.
        AntennaChoiceRow row{};
        for (std::size_t b = 0; b < row.size(); ++b)
            row[b] = radio.defaultAntennas[b];
        if (!written(Msg::AntennaTableWrite, EncodeAntennaTable(row), Msg::AntennaTableWritten,
                     [](const TNetPacket&) { return true; }))
            return noAnswer("the antenna table");
        break;
    }
    case BackupSection::Relays:
        if (!eachBand(radio.relayPatterns, Msg::RelayTableWrite, EncodeRelayWrite,
                      Msg::RelayTableWritten, DecodeRelayAnswer, "the relay pattern of band "))
            return false;
        break;
    case BackupSection::BandLimits:
        if (!eachBand(radio.bandLimitsKHz, Msg::SegmentLimitWrite, EncodeSegmentWrite,
                      Msg::SegmentLimitWritten, DecodeSegmentAnswer, "the limit of band "))
            return false;
        break;
    }

    // Confirmed only by what the controller reports when asked again.
    RadioBackup back = radio;
    // A read-back that fails ends the write with readSection()'s error and `differs` untouched.
    if (!readSection(radio.radio, section, back, error))
        return false;
    const bool same = [&] {
        switch (section) {
        case BackupSection::RadioSetup:
            // The setup is compared by its encoding, so only what the write sends is checked.
            return EncodeRadioSetup(back.setup) == EncodeRadioSetup(radio.setup);
        case BackupSection::AntennaNames:
            return back.antennaNames == radio.antennaNames;
        case BackupSection::DefaultAntennas:
            return back.defaultAntennas == radio.defaultAntennas;
        case BackupSection::Relays:
            return back.relayPatterns == radio.relayPatterns;
        case BackupSection::BandLimits:
            return back.bandLimitsKHz == radio.bandLimitsKHz;
        }
        return false;
    }();
    *differs = !same;
    if (!same)
        *error = "The controller reports other values for " + DescribeItem(radio.radio, section) +
                 " than were written";
    return same;
}

// Radios are numbered from 1 and the link's index from 0. The first section that cannot be read
// discards the whole backup; progress is reported after each section, counting up to radios times
// sections.
std::optional<StationBackup> StationSession::read(const std::vector<int>& radios,
                                                  const Progress& progress, QString* error) {
    Borrowed borrowed(link_, [this](const TNetPacket& p) { received(p); });
    // Reading changes nothing on the controller: a stop gives the section in flight up.
    reading_ = true;
    // Clears reading_ on every way out of read().
    struct EndOfRead {
        bool& reading;
        ~EndOfRead() { reading = false; }
    } endOfRead{reading_};
    StationBackup backup;
    const int total = static_cast<int>(radios.size() * kAllSections.size());
    int done = 0;
    for (const int radio : radios) {
        link_.setRadioIndex(radio - 1);
        RadioBackup r;
        r.radio = radio;
        for (const BackupSection section : kAllSections) {
            // A stop already requested skips the section's read entirely and is reported as a stop
            // below.
            const bool read = !stopRequested_ && readSection(radio, section, r, error);
            // The port's loss is reported first, then a stop, then a closed port; otherwise the
            // error readSection() gave stands.
            if (!read && halt_ == Halt::PortLost)
                *error = lostText_;
            else if (!read && stopRequested_) {
                halt_ = Halt::Stopped;
                *error = "Stopped while reading " + DescribeItem(radio, section);
            } else if (!read && !link_.isOpen())
                *error = "The port is not open";
            if (!read)
                return std::nullopt;
            if (progress)
                progress(++done, total, radio, section);
        }
        backup.radios.push_back(std::move(r));
    }
    // version_ is not cleared by read(); it holds the last version report received() saw.
    backup.firmwareVersion = version_;
    return backup;
}

// Radios are taken in the backup's order; a number with no radio in the backup appears nowhere in
// the report. After the first failure or stop, every remaining section of every chosen radio is
// listed as not written.
StationSession::WriteReport StationSession::write(const StationBackup& backup,
                                                  const std::vector<int>& radios,
                                                  const Progress& progress) {
    Borrowed borrowed(link_, [this](const TNetPacket& p) { received(p); });
    WriteReport report;
    std::vector<const RadioBackup*> chosen;
    for (const RadioBackup& r : backup.radios)
        if (std::find(radios.begin(), radios.end(), r.radio) != radios.end())
            chosen.push_back(&r);
    const int total = static_cast<int>(chosen.size() * kAllSections.size());
    int done = 0;
    for (const RadioBackup* r : chosen) {
        link_.setRadioIndex(r->radio - 1);
        for (const BackupSection section : kAllSections) {
            // A stop asked for during a section takes effect once it is confirmed.
            if (report.ending == WriteReport::Ending::Complete && stopRequested_) {
                halt_ = Halt::Stopped;
                report.ending = WriteReport::Ending::Interrupted;
            }
            if (report.ending != WriteReport::Ending::Complete) {
                report.notWritten.push_back({r->radio, section});
                continue;
            }
            QString why;
            bool differs = false;
            if (writeSection(*r, section, &why, &differs)) {
                report.confirmed.push_back({r->radio, section});
                if (progress)
                    progress(++done, total, r->radio, section);
                continue;
            }
            // `failed` names the one section that ended the write; the reason below overrides
            // writeSection()'s text when the port or a stop ended it.
            report.failed = WriteReport::Item{r->radio, section};
            report.failure = why;
            if (halt_ == Halt::PortLost) {
                report.ending = WriteReport::Ending::PortLost;
                report.failure = lostText_;
            } else if (stopNow_) {
                halt_ = Halt::Stopped;
                report.ending = WriteReport::Ending::Interrupted;
                report.failure = "Stopped before the controller confirmed it";
            } else if (!link_.isOpen()) {
                report.ending = WriteReport::Ending::PortLost;
                report.failure = "The port is not open";
            } else {
                // `differs` tells a read-back that disagreed from a write or read-back that got no
                // answer.
                report.ending =
                    differs ? WriteReport::Ending::Differs : WriteReport::Ending::NoAnswer;
            }
        }
    }
    return report;
}

} // namespace tq6
