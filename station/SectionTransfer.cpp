#include "SectionTransfer.h"

#include "CivCompare.h"
#include "DeviceLink.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace tq6 {

struct SectionTransfer::Expect {
    Msg code;
    // Takes a reply with that code; returns whether it was one of those awaited.
    std::function<bool(const TNetPacket&)> take;
    std::function<bool()> complete;
};

namespace {

std::string ToStd(const Bytes& bytes, std::size_t from) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// Clears the interceptor and puts back the operator's radio however the session ends.
class Borrowed {
public:
    Borrowed(DeviceLink& link, DeviceLink::Handler interceptor, std::function<void()> garbled)
        : link_(link), radioIndex_(link.radioIndex()) {
        link_.setInterceptor(std::move(interceptor), std::move(garbled));
    }
    ~Borrowed() {
        link_.setInterceptor({});
        link_.setRadioIndex(radioIndex_);
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

private:
    DeviceLink& link_;
    int radioIndex_;
};

} // namespace

SectionTransfer::SectionTransfer(DeviceLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &DeviceLink::ticked, this, [this] { ++ticks_; });
    // No reply can come over a port that is gone: every wait ends at once.
    connect(&link_, &DeviceLink::portLost, this,
            [this](const QString& device, const QString& reason) {
                halt_ = Halt::PortLost;
                lostText_ = "Lost the port " + device + " (" + reason + ")";
            });
}

void SectionTransfer::requestStop() {
    stopRequested_ = true;
}

void SectionTransfer::stopNow() {
    stopRequested_ = stopNow_ = true;
}

bool SectionTransfer::waitsGivenUp() const {
    return halt_ == Halt::PortLost || !link_.isOpen() || stopNow_ || (reading_ && stopRequested_);
}

SectionTransfer::~SectionTransfer() = default;

bool SectionTransfer::waitFor(const std::function<bool()>& done, int ticks) {
    const int start = ticks_;
    const QDeadlineTimer until(qint64(ticks) * DeviceLink::kTickMs);
    // Wakes the loop at the end of the wait even when nothing else happens (ticks driven by
    // hand) or when the link's timer is starved.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        if (waitsGivenUp() || ticks_ - start >= ticks || until.hasExpired())
            return false;
        wake.start(std::chrono::milliseconds(std::max<qint64>(1, until.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool SectionTransfer::waitUntilDeadline(const std::function<bool()>& done) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        if (waitsGivenUp() || (garbled_ && repeatOnGarbled_) || deadline_.hasExpired())
            return false;
        wake.start(std::chrono::milliseconds(std::max<qint64>(1, deadline_.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void SectionTransfer::replyArrived() {
    if (!expect_)
        return;
    if (!answered_)
        slowestMs_ = std::max(slowestMs_, sentAt_.elapsed());
    answered_ = true;
    // More replies of the same request may follow (one per antenna): the wait runs on from
    // the last one.
    if (deadline_.remainingTime() < replyWaitMs_)
        deadline_.setRemainingTime(replyWaitMs_);
}

void SectionTransfer::garbledArrived() {
    if (!expect_)
        return;
    replyArrived();
    garbled_ = true;
    ++garbledLines_;
}

bool SectionTransfer::awaitLink(int ticks) {
    return waitFor([this] { return stopRequested_ || link_.state() == lsConnected; }, ticks) &&
           !stopRequested_;
}

void SectionTransfer::received(const TNetPacket& packet) {
    // Only whole lines get here (the link's strict check), the version too.
    if (packet.Code == code(Msg::FirmwareVersionReport))
        version_ = ToStd(packet.Payload, 0);
    if (expect_ && packet.Code == code(expect_->code) && expect_->take(packet))
        replyArrived();
}

bool SectionTransfer::request(Msg code, const Bytes& payload, Expect& expect) {
    expect_ = &expect;
    bool done = false;
    int waitMs = std::clamp(int(slowestMs_) * kReplyWaitFactor, kMinReplyMs, kMaxReplyMs);
    // A lost or garbled request or reply is sent again; the line carries no acknowledgements
    // of its own.
    for (int attempt = 0; attempt < kAttempts && !done && !waitsGivenUp(); ++attempt) {
        answered_ = garbled_ = false;
        // The last attempt hears its replies out: nothing would follow it. Its wait is the
        // verdict "no answer", which a busy computer or a slow network must not bring early.
        const bool last = attempt + 1 == kAttempts;
        repeatOnGarbled_ = !last;
        if (last)
            waitMs = std::max(waitMs, kLastAttemptMs);
        replyWaitMs_ = waitMs;
        sentAt_.start();
        deadline_.setRemainingTime(waitMs);
        link_.send(code, payload);
        done = waitUntilDeadline(expect.complete);
        if (!answered_)
            waitMs = std::min(waitMs * 2, kMaxReplyMs);
    }
    expect_ = nullptr;
    return done;
}

bool SectionTransfer::agreed(int radio, const SectionRow& section, const Bytes& payload, int items,
                             const Readings& readings, std::vector<Bytes>& values, bool& heard,
                             QString* error) {
    const auto count = static_cast<std::size_t>(items);
    // Each item's values as reported so far, and the value two replies agreed on.
    // A handful of values per item at most: a list, searched by equality (an ordered map of
    // byte vectors trips GCC 12's -O3 bounds warning on its three-way compare).
    std::vector<std::vector<std::pair<Bytes, int>>> seen(count);
    const auto timesSeen = [&seen](std::size_t i, const Bytes& value) -> int& {
        for (auto& [v, n] : seen[i])
            if (v == value)
                return n;
        return seen[i].emplace_back(value, 0).second;
    };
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
        Expect e{section.reply,
                 [&](const TNetPacket& p) {
                     bool took = false;
                     for (const Reading& r : readings(p)) {
                         if (r.item < 0 || r.item >= items)
                             continue;
                         const auto i = static_cast<std::size_t>(r.item);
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
        const int garbledBefore = garbledLines_;
        const bool complete = request(section.request, payload, e);
        // Garbled lines are answers too: a controller behind a noisy line is not silent.
        silent = any || garbledLines_ != garbledBefore ? 0 : silent + 1;
        heard = heard || garbledLines_ != garbledBefore;
        // Nothing at all, again and again, from a controller that answered this section a
        // moment ago is a line that garbles every reply; from the start, or twice in a row,
        // it is a controller that does not answer.
        if (!complete && silent > 0 && (!heard || silent > 1 || !link_.isOpen())) {
            readFailure_ = ReadFailure::NoAnswer;
            *error = "No answer from the controller for " + DescribeItem(radio, section.id);
            return false;
        }
    }
    if (!allSettled()) {
        readFailure_ = ReadFailure::Unreliable;
        *error = QStringLiteral("The controller's replies for %1 did not agree over %2 reads")
                     .arg(DescribeItem(radio, section.id))
                     .arg(rounds);
        if (!refused.isEmpty())
            *error += "; a reply a restore would refuse: " + refused;
        return false;
    }
    values.clear();
    for (const auto& v : settled)
        values.push_back(*v);
    return true;
}

bool SectionTransfer::readSection(int radio, const SectionRow& section, RadioBackup& into,
                                  QString* error) {
    readFailure_ = ReadFailure::None;
    // The values of one reply; `only` keeps the one item a request per item asks for, as item 0.
    const auto readings = [&section](int only) {
        return [&section, only](const TNetPacket& p) {
            std::vector<Reading> found;
            for (const ItemReading& r : section.decode(p)) {
                if (only >= 0 && r.item != only)
                    continue;
                found.push_back(
                    {only >= 0 ? 0 : r.item, r.value, QString::fromStdString(r.refused)});
            }
            return found;
        };
    };
    std::vector<Bytes> values;
    // A controller that has answered this read so far and misses one round has lost a reply
    // or two on a noisy line; it is asked again before it counts as silent.
    bool& heard = heardThisRun_;
    if (section.perItemRequest) {
        for (int item = 0; item < section.items; ++item) {
            if (!agreed(radio, section, section.requestPayload(item), 1, readings(item), values,
                        heard, error))
                return false;
            section.set(into, item, values[0]);
        }
        return true;
    }
    if (!agreed(radio, section, section.requestPayload(-1), section.items, readings(-1), values,
                heard, error))
        return false;
    for (int item = 0; item < section.items; ++item)
        section.set(into, item, values[static_cast<std::size_t>(item)]);
    return true;
}

bool SectionTransfer::writeSection(const RadioBackup& radio, const SectionRow& section,
                                   QString* error, bool* differs) {
    // One write and its confirmation, which names the item written (-1 for the whole section).
    const auto written = [&](int item) {
        bool got = false;
        Expect e{section.written,
                 [&](const TNetPacket& p) {
                     const auto confirmed = section.confirms(p);
                     return got = got || (confirmed && *confirmed == item);
                 },
                 [&] { return got; }};
        return request(section.write, section.writePayload(radio, item), e);
    };
    const auto noAnswer = [&](int item) {
        QString what = QString::fromLatin1(section.writeName);
        if (item >= 0)
            what = what.arg(item + 1);
        *error = "No answer from the controller to " + what;
        return false;
    };
    if (section.perItemWrite) {
        for (int item = 0; item < section.items; ++item)
            if (!written(item))
                return noAnswer(item);
    } else if (!written(-1)) {
        return noAnswer(-1);
    }

    // Confirmed only by what the controller reports when asked again.
    RadioBackup back = radio;
    if (!readSection(radio.radio, section, back, error))
        return false;
    // A setup written with FF (auto-detect) may come back with the address found meanwhile.
    const bool same = section.same(back, CompareCivAsAutoDetect(radio, back).file);
    *differs = !same;
    if (!same)
        *error = "The controller reports other values for " +
                 DescribeItem(radio.radio, section.id) + " than were written";
    return same;
}

std::optional<StationBackup> SectionTransfer::read(const std::vector<int>& radios,
                                                   const Progress& progress, QString* error) {
    Borrowed borrowed(
        link_, [this](const TNetPacket& p) { received(p); }, [this] { garbledArrived(); });
    // Reading changes nothing on the controller: a stop gives the section in flight up.
    reading_ = true;
    struct EndOfRead {
        bool& reading;
        ~EndOfRead() { reading = false; }
    } endOfRead{reading_};
    StationBackup backup;
    const int total = static_cast<int>(radios.size() * Sections().size());
    int done = 0;
    for (const int radio : radios) {
        link_.setRadioIndex(radio - 1);
        RadioBackup r;
        r.radio = radio;
        for (const SectionRow& row : Sections()) {
            const BackupSection section = row.id;
            const bool read = !stopRequested_ && readSection(radio, row, r, error);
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
    backup.firmwareVersion = version_;
    return backup;
}

SectionTransfer::WriteReport
SectionTransfer::write(const StationBackup& backup, const std::vector<int>& radios,
                       const Progress& progress,
                       const std::function<bool(int, BackupSection)>& include) {
    Borrowed borrowed(
        link_, [this](const TNetPacket& p) { received(p); }, [this] { garbledArrived(); });
    WriteReport report;
    std::vector<const RadioBackup*> chosen;
    for (const RadioBackup& r : backup.radios)
        if (std::find(radios.begin(), radios.end(), r.radio) != radios.end())
            chosen.push_back(&r);
    int total = 0;
    for (const RadioBackup* r : chosen)
        for (const SectionRow& row : Sections())
            total += !include || include(r->radio, row.id) ? 1 : 0;
    int done = 0;
    for (const RadioBackup* r : chosen) {
        link_.setRadioIndex(r->radio - 1);
        for (const SectionRow& row : Sections()) {
            const BackupSection section = row.id;
            if (include && !include(r->radio, section))
                continue;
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
            if (writeSection(*r, row, &why, &differs)) {
                report.confirmed.push_back({r->radio, section});
                if (progress)
                    progress(++done, total, r->radio, section);
                continue;
            }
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
                report.ending =
                    differs ? WriteReport::Ending::Differs : WriteReport::Ending::NoAnswer;
            }
        }
    }
    return report;
}

} // namespace tq6
