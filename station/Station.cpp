/*
 * Connects the device link to one RadioConfig model per radio and to an optional ConfigSource that
 * can stand in for the pages. Replies, confirmations and restored defaults arriving on the link go
 * through receive() into the chosen radio's controller model. load, save and restoreDefaults send
 * requests, or pass them to the source while one is set. backup, diff and restore run a
 * SectionTransfer, kept in transfer_ for their duration so requestStop and stopNow can reach it.
 * Their results become a StationReport with one SectionReport per radio and section.
 */
#include "Station.h"

#include "CivCompare.h"
#include "FirmwareUpdate.h"
#include "RadioSetupCodec.h"
#include "SectionTransfer.h"

#include <algorithm>

namespace tq6 {

namespace {

using Outcome = SectionReport::Outcome;
using Reason = SectionReport::Reason;
using Ending = StationReport::Ending;

// How the transfer's writes ended, as the station reports it.
Ending EndingOf(SectionTransfer::WriteReport::Ending ending) {
    using Write = SectionTransfer::WriteReport::Ending;
    // Maps each way a transfer's writes can end onto the station's ending one for one.
    switch (ending) {
    case Write::Complete:
        return Ending::Complete;
    case Write::NoAnswer:
        return Ending::NoAnswer;
    case Write::Differs:
        return Ending::NotAsWritten;
    case Write::PortLost:
        return Ending::PortLost;
    case Write::Interrupted:
        return Ending::Stopped;
    }
    // Reached only for a value outside the enumeration.
    return Ending::NotOpen;
}

// Complete means no reason; every other ending has the reason of the same name.
Reason ReasonOf(Ending ending) {
    switch (ending) {
    case Ending::Complete:
        return Reason::None;
    case Ending::NoAnswer:
        return Reason::NoAnswer;
    case Ending::Unreliable:
        return Reason::Unreliable;
    case Ending::NotAsWritten:
        return Reason::NotAsWritten;
    case Ending::PortLost:
        return Reason::PortLost;
    case Ending::Stopped:
        return Reason::Stopped;
    case Ending::NotOpen:
        return Reason::NotOpen;
    }
    return Reason::None;
}

// The radios of `file` among `radios`, in ascending order.
std::vector<const RadioBackup*> Chosen(const StationBackup& file, const std::vector<int>& radios) {
    std::vector<const RadioBackup*> chosen;
    // The order follows file.radios, not `radios`. A radio asked for but absent from the file is
    // dropped, and a number the file lists twice is chosen twice.
    for (const RadioBackup& r : file.radios)
        if (std::find(radios.begin(), radios.end(), r.radio) != radios.end())
            chosen.push_back(&r);
    return chosen;
}

const RadioBackup* RadioIn(const StationBackup& backup, int radio) {
    // Returns the first radio with that number, or nullptr when the backup has none.
    for (const RadioBackup& r : backup.radios)
        if (r.radio == radio)
            return &r;
    return nullptr;
}

// Every value of one section where the controller and the file differ, readably.
std::vector<Difference> Differences(const SectionRow& section, const RadioBackup& controller,
                                    const RadioBackup& file) {
    std::vector<Difference> found;
    // Items the section deems the same are skipped. For the others, both sides are described and
    // compared line by line, and only the lines whose text differs are kept. Lines past the
    // shorter of the two descriptions are not compared. Per-antenna sections are labelled by the
    // item's name and all others by the line's label.
    for (int item = 0; item < section.items; ++item) {
        if (section.sameItem(controller, file, item))
            continue;
        const auto held = section.describe(controller, item, {});
        const auto wanted = section.describe(file, item, {});
        for (std::size_t i = 0; i < held.size() && i < wanted.size(); ++i)
            if (held[i].value != wanted[i].value)
                found.push_back({controller.radio, section.id,
                                 section.itemKind == SectionRow::Items::PerAntenna
                                     ? section.itemName(item)
                                     : held[i].label,
                                 held[i].value, wanted[i].value});
    }
    return found;
}

} // namespace

std::vector<SectionReport> StationReport::withOutcome(SectionReport::Outcome outcome) const {
    // Copies the matching sections in report order.
    std::vector<SectionReport> found;
    for (const SectionReport& s : sections)
        if (s.outcome == outcome)
            found.push_back(s);
    return found;
}

const SectionReport* StationReport::failed() const {
    // Returns the first failed section, or nullptr when none failed.
    for (const SectionReport& s : sections)
        if (s.outcome == Outcome::Failed)
            return &s;
    return nullptr;
}

Station::Station(DeviceLink::Options options, QObject* parent)
    : QObject(parent), link_(new DeviceLink(std::move(options), this)),
      firmware_(new FirmwareUpdate(*link_, this)) {
    // Radio n lives at index n - 1. Its change and confirmation signals reach the pages only while
    // no source is set; setSource forwards the source's own models instead.
    for (int n = 1; n <= kRadioCount; ++n) {
        auto* config = new RadioConfig(n, this);
        radios_[static_cast<std::size_t>(n - 1)] = config;
        connect(config, &RadioConfig::sectionChanged, this,
                [this, n](BackupSection section, int item, ChangeCause cause) {
                    // While a source stands in, the pages show its values, not these.
                    if (!source_)
                        emit configChanged(n, section, item, cause);
                });
        connect(config, &RadioConfig::sectionConfirmed, this,
                [this, n](BackupSection section, int item, ChangeCause cause) {
                    if (!source_)
                        emit configConfirmed(n, section, item, cause);
                });
    }
    // Every reply and confirmation of a section goes to the chosen radio's model.
    const auto take = [this](const TNetPacket& p) { receive(p); };
    // Every section's reply and written codes, plus four other messages, all go to receive().
    for (const SectionRow& section : Sections()) {
        link_->onMessage(section.reply, take);
        link_->onMessage(section.written, take);
    }
    for (const Msg m : {Msg::DefaultsRestored, Msg::CivSearchStarted, Msg::CivAddressFound,
                        Msg::FirmwareVersionReport})
        link_->onMessage(m, take);
    connect(link_, &DeviceLink::logLine, this, &Station::logLine);
}

void Station::loadPagesOnLinkUp() {
    // What the pages show first once a controller answers, four ticks apart.
    link_->setLinkUpLoads({[this] { load(BackupSection::RadioSetup); },
                           [this] { load(BackupSection::DefaultAntennas); },
                           [this] { load(BackupSection::AntennaNames); },
                           [this] { load(BackupSection::BandLimits); }});
}

Station::~Station() = default;

RadioConfig& Station::controllerRadio(int number) {
    // Out-of-range numbers are clamped rather than refused: 0 gives radio 1, and kRadioCount + 5
    // gives the last radio.
    return *radios_[static_cast<std::size_t>(std::clamp(number, 1, kRadioCount) - 1)];
}

RadioConfig& Station::radio(int number) {
    // While a source is set, the pages' models are the source's; the controller's own stay
    // reachable through controllerRadio.
    return source_ ? source_->radio(std::clamp(number, 1, kRadioCount)) : controllerRadio(number);
}

RadioConfig* Station::current() {
    // radioIndex is zero-based; -1, or any index beyond the last radio, means no radio is chosen.
    const int index = radioIndex();
    if (index < 0 || index >= kRadioCount)
        return nullptr;
    return &radio(index + 1);
}

void Station::setSource(ConfigSource* source) {
    // Setting the same source again does nothing and emits nothing.
    if (source == source_)
        return;
    for (const QMetaObject::Connection& c : sourceLinks_)
        disconnect(c);
    sourceLinks_.clear();
    source_ = source;
    // Unlike the constructor's forwarding, these connections pass every change on, because the
    // source is what the pages show.
    if (source_)
        for (int n = 1; n <= kRadioCount; ++n) {
            RadioConfig* config = &source_->radio(n);
            sourceLinks_.push_back(
                connect(config, &RadioConfig::sectionChanged, this,
                        [this, n](BackupSection section, int item, ChangeCause cause) {
                            emit configChanged(n, section, item, cause);
                        }));
            sourceLinks_.push_back(
                connect(config, &RadioConfig::sectionConfirmed, this,
                        [this, n](BackupSection section, int item, ChangeCause cause) {
                            emit configConfirmed(n, section, item, cause);
                        }));
        }
    // Every radio and section is then announced as read (item -1), so the pages redraw from the
    // new source, or from the controller's models when the source is cleared.
    emit sourceChanged(source_);
    for (int n = 1; n <= kRadioCount; ++n)
        for (const SectionRow& section : Sections())
            emit configChanged(n, section.id, -1, ChangeCause::Read);
}

void Station::setRadioIndex(int index) {
    link_->setRadioIndex(index);
    emit radioChosen(index);
}

// ---------------------------------------------------------------- edits

void Station::transmit(Msg code, const Bytes& payload) {
    link_->send(code, payload);
}

void Station::load(BackupSection id) {
    // With a source and no radio chosen, nothing is loaded.
    if (source_) {
        if (radioIndex() >= 0 && radioIndex() < kRadioCount)
            source_->load(radioIndex() + 1, id, -1);
        return;
    }
    const SectionRow& section = Section(id);
    // A section read in one request gets one request with item -1; otherwise there is one request
    // for each item.
    if (!section.perItemRequest) {
        transmit(section.request, section.requestPayload(-1));
        return;
    }
    for (int item = 0; item < section.items; ++item)
        transmit(section.request, section.requestPayload(item));
}

void Station::loadItem(BackupSection id, int item) {
    if (source_) {
        if (radioIndex() >= 0 && radioIndex() < kRadioCount)
            source_->load(radioIndex() + 1, id, item);
        return;
    }
    const SectionRow& section = Section(id);
    // A section without per-item requests is loaded whole; an item outside 0 to items - 1 is
    // ignored.
    if (!section.perItemRequest)
        load(id);
    else if (item >= 0 && item < section.items)
        transmit(section.request, section.requestPayload(item));
}

void Station::save(BackupSection id, const RadioBackup& proposed, int item) {
    if (source_) {
        if (radioIndex() >= 0 && radioIndex() < kRadioCount)
            source_->save(radioIndex() + 1, id, proposed, item);
        return;
    }
    const SectionRow& section = Section(id);
    if (!section.perItemWrite) {
        transmit(section.write, section.writePayload(proposed, -1));
        return;
    }
    // A negative item writes every item. Otherwise only that item is written: with 4 items and
    // item 2, one write goes out, carrying item 2.
    for (int i = 0; i < section.items; ++i)
        if (item < 0 || i == item)
            transmit(section.write, section.writePayload(proposed, i));
}

void Station::reloadAll(int relayBand) {
    load(BackupSection::RadioSetup);
    load(BackupSection::DefaultAntennas);
    load(BackupSection::AntennaNames);
    load(BackupSection::BandLimits);
    // The relays section is loaded for one band only, the one given.
    loadItem(BackupSection::Relays, relayBand);
}

void Station::restoreDefaults(BackupSection id) {
    // Nothing is sent while a source stands in. The payload is the single byte that the section
    // lists as its defaults code.
    if (source_)
        return;
    transmit(Msg::RestoreDefaults, {static_cast<std::uint8_t>(Section(id).defaults)});
}

void Station::receive(const TNetPacket& packet) {
    const auto is = [&packet](Msg m) { return packet.Code == code(m); };
    if (is(Msg::FirmwareVersionReport)) {
        // Reported once per power-up and never asked for: kept (for a backup) only from a
        // whole line; a garbled one is still shown, as any page shows what arrives.
        if (link_->replyWhole())
            firmwareVersion_ = std::string(packet.Payload.begin(), packet.Payload.end());
        emit firmwareVersionReported(
            QString::fromUtf8(reinterpret_cast<const char*>(packet.Payload.data()),
                              static_cast<qsizetype>(packet.Payload.size())));
        return;
    }
    if (is(Msg::CivSearchStarted)) {
        emit civSearchStarted();
        return;
    }
    if (is(Msg::CivAddressFound)) {
        if (!packet.Payload.empty())
            emit civAddressFound(packet.Payload[0]);
        return;
    }
    // The controller's own model, also while a source stands in for the pages.
    const int index = radioIndex();
    if (index < 0 || index >= kRadioCount)
        return;
    // The controller's model is updated even while a source is set, since what arrives came from
    // the controller; radio() would give the source's model instead.
    RadioConfig* config = &controllerRadio(index + 1);
    const SectionRow* section = nullptr;
    ChangeCause cause = ChangeCause::Reported;
    if (is(Msg::DefaultsRestored)) {
        if (packet.Payload.empty())
            return;
        section = SectionForDefaults(packet.Payload[0]);
        cause = ChangeCause::Defaults;
    } else {
        // The loop does not stop at the first match, so if two sections shared a code the later
        // one would win.
        for (const SectionRow& s : Sections())
            if (is(s.reply) || is(s.written)) {
                section = &s;
                cause = is(s.reply) ? ChangeCause::Reported : ChangeCause::Written;
            }
    }
    if (!section)
        return;
    std::vector<ItemReading> values;
    for (ItemReading& r : section->decode(packet))
        if (!r.value.empty())
            values.push_back(std::move(r));
    if (values.empty()) {
        // A confirmation or a reset without values of its own (the radio setup's write); a
        // reply that reports nothing usable (cut short) tells nobody anything.
        const auto confirmed = section->confirms(packet);
        // A restored-defaults packet without values still confirms the whole section (-1).
        if (!confirmed && cause != ChangeCause::Defaults)
            return;
        config->confirm(section->id, confirmed.value_or(-1), cause);
        return;
    }
    // One value updates a single item. Several values are merged into a copy of the model's values
    // and stored in one setSection call, so the change is reported once.
    if (values.size() == 1) {
        config->setItem(section->id, values[0].item, values[0].value, cause);
        return;
    }
    RadioBackup all = config->values();
    for (const ItemReading& r : values)
        section->set(all, r.item, r.value);
    config->setSection(section->id, all, cause);
}

// ---------------------------------------------------------------- the whole station

bool Station::awaitLink(int ticks) {
    // The transfer lives only for this call and is registered so that requestStop can reach it; a
    // stop asked for earlier is applied before the wait begins.
    SectionTransfer transfer(*link_);
    transfer_ = &transfer;
    if (stopRequested_)
        transfer.requestStop();
    const bool up = transfer.awaitLink(ticks);
    transfer_ = nullptr;
    return up;
}

void Station::requestStop() {
    stopRequested_ = true;
    if (transfer_)
        transfer_->requestStop();
}

void Station::stopNow() {
    // stopNow also counts as a stop request, so awaitLink, which only looks at stopRequested_,
    // halts as well.
    stopRequested_ = stopNow_ = true;
    if (transfer_)
        transfer_->stopNow();
}

StationReport Station::read(const std::vector<int>& radios, SectionTransfer& transfer) {
    StationReport report;
    QString error;
    std::optional<StationBackup> got = transfer.read(
        radios,
        [&](int done, int total, int radio, BackupSection section) {
            // Sections arrive here only once read, so each one is recorded as confirmed.
            report.sections.push_back({radio, section, Outcome::Confirmed, Reason::None, {}});
            emit sectionDone(false, done, total, radio, section);
        },
        &error);
    // On success, a firmware version missing from the read is taken from the one reported at
    // power-up. Each radio read updates every section of its controller model as a read.
    if (got) {
        if (!got->firmwareVersion)
            got->firmwareVersion = firmwareVersion_;
        for (const RadioBackup& r : got->radios)
            for (const SectionRow& section : Sections())
                controllerRadio(r.radio).setSection(section.id, r, ChangeCause::Read);
        report.read = std::move(got);
        return report;
    }
    // A halt (port lost or stopped) outranks the read failure; with neither, the port counts as
    // never open.
    if (transfer.halt() == SectionTransfer::Halt::PortLost)
        report.ending = Ending::PortLost;
    else if (transfer.halt() == SectionTransfer::Halt::Stopped)
        report.ending = Ending::Stopped;
    else if (transfer.readFailure() == SectionTransfer::ReadFailure::Unreliable)
        report.ending = Ending::Unreliable;
    else if (transfer.readFailure() == SectionTransfer::ReadFailure::NoAnswer)
        report.ending = Ending::NoAnswer;
    else
        report.ending = Ending::NotOpen;
    report.failure = error;
    // The section after the last one read is the one that failed; the rest were not reached.
    bool first = true;
    for (const int r : radios)
        for (const SectionRow& section : Sections()) {
            const bool listed = std::any_of(
                report.sections.begin(), report.sections.end(),
                [&](const SectionReport& s) { return s.radio == r && s.section == section.id; });
            if (listed)
                continue;
            // When the read was stopped, the first section not read is recorded as not reached
            // rather than failed, but it still carries the reason and the error text. For example,
            // if radios {1, 2} are read and radio 2's first section fails, that section is Failed
            // and every later one is NotReached.
            const bool failed = first && report.ending != Ending::Stopped;
            report.sections.push_back(
                {r, section.id, failed ? Outcome::Failed : Outcome::NotReached,
                 first ? ReasonOf(report.ending) : Reason::None, first ? error : QString()});
            first = false;
        }
    return report;
}

StationReport Station::backup(const std::vector<int>& radios) {
    SectionTransfer transfer(*link_);
    transfer_ = &transfer;
    // stopNow_ takes precedence, and without it a stop request is still passed on.
    if (stopNow_)
        transfer.stopNow();
    else if (stopRequested_)
        transfer.requestStop();
    StationReport report = read(radios, transfer);
    transfer_ = nullptr;
    return report;
}

StationReport Station::diff(const StationBackup& file, const std::vector<int>& radios) {
    std::vector<int> present;
    for (const RadioBackup* r : Chosen(file, radios))
        present.push_back(r->radio);
    // Only the radios in the file are read. A read that fails returns its own report, with no
    // differences listed.
    StationReport report = backup(present);
    if (!report.ok())
        return report;
    for (SectionReport& s : report.sections) {
        const RadioBackup* held = RadioIn(*report.read, s.radio);
        const RadioBackup* wanted = RadioIn(file, s.radio);
        if (!held || !wanted)
            continue;
        const SectionRow& section = Section(s.section);
        const CivComparison civ = CompareCivAsAutoDetect(*wanted, *held);
        // The note is added only for the radio setup section, though the comparison is made for
        // every section.
        if (civ.found && section.id == BackupSection::RadioSetup)
            report.notes.push_back(
                QStringLiteral("%1: the file's CI-V address is FF (auto-detect); the controller "
                               "found %2")
                    .arg(DescribeItem(s.radio, s.section),
                         QString::fromStdString(CivText(*civ.found))));
        // Each section is compared with civ.file, the file's side as CompareCivAsAutoDetect
        // returns it, not with `wanted` directly. A section that differs has its Confirmed outcome
        // replaced by Differs.
        if (section.same(*held, civ.file))
            continue;
        s.outcome = Outcome::Differs;
        for (Difference& d : Differences(section, *held, civ.file))
            report.differences.push_back(std::move(d));
    }
    return report;
}

StationReport Station::restore(const StationBackup& file, const std::vector<int>& radios,
                               RestoreScope scope) {
    std::vector<int> present;
    for (const RadioBackup* r : Chosen(file, radios))
        present.push_back(r->radio);

    // What to write: everything, or what the controller holds otherwise.
    std::vector<std::pair<int, BackupSection>> toWrite;
    StationReport report;
    if (scope == RestoreScope::Differing) {
        // Only sections the comparison found to differ are written.
        const StationReport before = diff(file, present);
        if (!before.ok()) {
            // Nothing was written: no section was reached by a write; why the read ended is
            // the report's ending and failure.
            report.ending = before.ending;
            report.failure = before.failure;
            for (const SectionReport& s : before.sections)
                report.sections.push_back(
                    {s.radio, s.section, Outcome::NotReached, Reason::None, {}});
            return report;
        }
        report.differences = before.differences;
        report.notes = before.notes;
        for (const SectionReport& s : before.sections)
            if (s.outcome == Outcome::Differs)
                toWrite.emplace_back(s.radio, s.section);
    } else {
        // The whole scope writes every section of every chosen radio, whatever the controller
        // holds.
        for (const int r : present)
            for (const SectionRow& section : Sections())
                toWrite.emplace_back(r, section.id);
    }
    // Tells the transfer whether to write a section, by a linear search of toWrite.
    const auto chosen = [&toWrite](int radio, BackupSection section) {
        return std::find(toWrite.begin(), toWrite.end(), std::make_pair(radio, section)) !=
               toWrite.end();
    };

    SectionTransfer transfer(*link_);
    transfer_ = &transfer;
    if (stopNow_)
        transfer.stopNow();
    else if (stopRequested_)
        transfer.requestStop();
    const SectionTransfer::WriteReport written = transfer.write(
        file, present,
        [this](int done, int total, int radio, BackupSection section) {
            emit sectionDone(true, done, total, radio, section);
        },
        chosen);
    transfer_ = nullptr;

    report.ending = EndingOf(written.ending);
    report.failure = written.failure;
    const auto listedIn = [](const auto& items, int radio, BackupSection section) {
        return std::any_of(items.begin(), items.end(),
                           [&](const auto& i) { return i.radio == radio && i.section == section; });
    };
    // Each section gets one entry. A confirmed section updates the controller model from the file,
    // and the one failed section carries the ending's reason and the failure text. Sections the
    // transfer lists as not written are NotReached, and all others, including those the scope
    // skipped, stay Unchanged.
    for (const int r : present)
        for (const SectionRow& section : Sections()) {
            SectionReport s{r, section.id, Outcome::Unchanged, Reason::None, {}};
            if (listedIn(written.confirmed, r, section.id)) {
                s.outcome = Outcome::Confirmed;
                // Read back after the write: the pages show it as a read, without log lines.
                if (const RadioBackup* w = RadioIn(file, r))
                    controllerRadio(r).setSection(section.id, *w, ChangeCause::Read);
            } else if (written.failed && written.failed->radio == r &&
                       written.failed->section == section.id) {
                s.outcome = Outcome::Failed;
                s.reason = ReasonOf(report.ending);
                s.text = written.failure;
            } else if (listedIn(written.notWritten, r, section.id)) {
                s.outcome = Outcome::NotReached;
            }
            report.sections.push_back(std::move(s));
        }
    return report;
}

} // namespace tq6
