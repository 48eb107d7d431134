#pragma once

#include "Backup.h"
#include "DeviceLink.h"
#include "RadioConfig.h"
#include "Sections.h"

#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tq6 {

class FirmwareUpdate;
class SectionTransfer;

// What became of one section of one radio in a backup, a comparison or a restore.
struct SectionReport {
    enum class Outcome {
        Confirmed,  // read (backup, diff), or written and read back as written (restore)
        Unchanged,  // a restore found it as the file has it and wrote nothing
        Differs,    // a comparison found it other than the file has it
        NotReached, // never read or written: the operation ended before it
        Failed,     // the section in flight when the operation ended
    };
    enum class Reason {
        None,
        NoAnswer,     // no reply to a request and its repetitions
        Unreliable,   // replies came, but did not agree over repeated reads
        NotAsWritten, // read back after the write, it holds other values
        PortLost,     // the port went away
        Stopped,      // asked to stop (a signal)
        NotOpen,      // no port is open
    };
    int radio = 0;
    BackupSection section = BackupSection::RadioSetup;
    Outcome outcome = Outcome::Confirmed;
    Reason reason = Reason::None;
    QString text; // why, for Failed
};

// One value where the controller and a backup file differ.
struct Difference {
    int radio = 0;
    BackupSection section = BackupSection::RadioSetup;
    std::string label;      // "160M", "Baud rate", "3" (antenna)
    std::string controller; // the value as the controller holds it
    std::string file;       // and as the file has it
};

// The outcome of a backup, a comparison or a restore as a whole.
struct StationReport {
    enum class Ending {
        Complete,
        NoAnswer,     // the controller did not answer for the failed section
        Unreliable,   // its replies for the failed section did not agree
        NotAsWritten, // it reports other values for the failed section than were written
        PortLost,
        Stopped, // asked to stop: what was done is in `sections`
        NotOpen,
    };
    Ending ending = Ending::Complete;
    std::vector<SectionReport> sections; // every section of every radio, in order
    std::optional<StationBackup> read;   // what the controller holds (backup and diff)
    std::vector<Difference> differences; // diff; for a restore, what it found to change
    std::vector<QString> notes;          // diff: what was taken as the same, and why
    QString failure;                     // why it ended early, for the operator
    bool ok() const { return ending == Ending::Complete; }
    std::vector<SectionReport> withOutcome(SectionReport::Outcome outcome) const;
    const SectionReport* failed() const;
};

// How a restore chooses what to write.
enum class RestoreScope {
    Differing, // reads first, writes only the sections the controller holds otherwise
    All,       // writes every section of the chosen radios
};

// Where the pages' values come from and their edits go when it is not the controller: a
// configuration opened from a file. It holds a model of each radio like the controller's, and
// takes the same edits.
class ConfigSource {
public:
    virtual ~ConfigSource() = default;
    // Radio 1 to 4 as this source holds it.
    virtual RadioConfig& radio(int number) = 0;
    // Shows `item` of the section (-1: every item) again as the source holds it.
    virtual void load(int radio, BackupSection section, int item) = 0;
    // Takes `item` (-1: every item) of the section from `proposed`.
    virtual void save(int radio, BackupSection section, const RadioBackup& proposed, int item) = 0;
};

// The controller as the tool knows it: the link, the configuration model of each of the four
// radios, and every operation on them. The pages render the model and send their edits here;
// the window and the command line run backups, comparisons, restores and firmware updates
// through it. Qt Core only.
//
// Edits (load, save, defaults) address the chosen radio and never wait: the controller's
// replies update the model, and the model tells its observers. A backup, a comparison or a
// restore has the link to itself and returns when it has ended, with a typed report.
class Station : public QObject {
    Q_OBJECT
public:
    explicit Station(DeviceLink::Options options = {}, QObject* parent = nullptr);
    ~Station() override;

    DeviceLink& link() { return *link_; }
    const DeviceLink& link() const { return *link_; }
    // The firmware update over the link: progress signals and a typed result (UploadResult).
    FirmwareUpdate& firmware() { return *firmware_; }

    // ---- the model
    // Radio 1 to 4 as the pages see it: the source's while one is set, the controller's
    // otherwise.
    RadioConfig& radio(int number);
    // Radio 1 to 4 as the controller last reported it, whatever the pages show.
    RadioConfig& controllerRadio(int number);
    // Puts `source` (a document) in the controller's place for the pages: their values come
    // from it and their edits (load, save) go to it; nothing is sent, and factory defaults
    // are refused. nullptr gives the pages back to the controller. Either way every section of
    // every radio is told changed (ChangeCause::Read), so that the pages show the new values.
    // The source outlives its use here.
    void setSource(ConfigSource* source);
    ConfigSource* source() const { return source_; }
    // Position of the radio being worked on, 0 to 3; -1 when none is chosen. Every frame an
    // edit sends is addressed to it, and replies update its model.
    int radioIndex() const { return link_->radioIndex(); }
    void setRadioIndex(int index);
    // The chosen radio's model; nothing when none is chosen.
    RadioConfig* current();
    // The controller's firmware version, once it has reported one (it does so once per
    // power-up, so it is kept when the link drops and comes back).
    std::optional<std::string> firmwareVersion() const { return firmwareVersion_; }

    // Each time the controller answers after the link came up, asks for what the pages show
    // first (the radio's setup, default antennas, antenna names, band limits). The window
    // wants them; the command line does not, as it sends only what its command asks for.
    void loadPagesOnLinkUp();

    // ---- edits of the chosen radio; nothing waits
    // Asks for every item of the section.
    void load(BackupSection section);
    // Asks for one item: the section's only request is sent when it asks for all at once.
    void loadItem(BackupSection section, int item);
    // Writes `item` (counted from 0) of the section from `proposed`, or every item for -1. The
    // model changes when the controller confirms.
    void save(BackupSection section, const RadioBackup& proposed, int item = -1);
    // Asks the controller to put the section back to its factory defaults; nothing while a
    // source is set (the factory values are the controller's own).
    void restoreDefaults(BackupSection section);
    bool canRestoreDefaults() const { return source_ == nullptr; }
    // Asks again for what the pages show of the chosen radio: every section but the relay
    // patterns, of which only the band `relayBand` (counted from 0) is asked for.
    void reloadAll(int relayBand);

    // ---- the whole station; each has the link to itself until it returns
    // Waits until the controller answers the link's polls; false after `ticks` ticks without,
    // or when asked to stop.
    bool awaitLink(int ticks);
    // Reads every section of the given radios (1 to 4). `read` holds them when it is complete;
    // every value is taken only when two replies agree on it.
    StationReport backup(const std::vector<int>& radios);
    // Reads as a backup does and compares with `file`: every section is Confirmed (the same)
    // or Differs, and `differences` names each value.
    StationReport diff(const StationBackup& file, const std::vector<int>& radios);
    // Writes the given radios' sections from `file`, each read back. Differing first reads the
    // controller and leaves the sections it holds as the file has them Unchanged. Stops at the
    // first section the controller does not confirm.
    StationReport restore(const StationBackup& file, const std::vector<int>& radios,
                          RestoreScope scope);
    // A read ends at once; a write once the section in flight is confirmed, so the controller
    // never holds half a section the report does not name.
    void requestStop();
    // The wait in flight is given up too: a write's section in flight is reported Failed.
    void stopNow();

    // Replies from the controller, as the link dispatches them; public so that a test can hand
    // a page's station a reply without a line.
    void receive(const TNetPacket& packet);

    // A line for the operator's message log, from whatever works on the station (the pages).
    void log(const QString& line) { emit logLine(line); }

signals:
    // A line for the operator's message log.
    void logLine(const QString& line);
    // A value of radio `radio`'s model changed (`item` -1: the whole section).
    void configChanged(int radio, tq6::BackupSection section, int item, tq6::ChangeCause cause);
    // The controller confirmed a write or a reset of radio `radio` without reporting values.
    void configConfirmed(int radio, tq6::BackupSection section, int item, tq6::ChangeCause cause);
    // Another radio was chosen.
    void radioChosen(int index);
    // A source took the controller's place for the pages, or gave it back (nullptr).
    void sourceChanged(tq6::ConfigSource* source);
    // The controller began to look for an Icom radio's CI-V address, and found one.
    void civSearchStarted();
    void civAddressFound(std::uint8_t address);
    void firmwareVersionReported(const QString& text);
    // One section of a backup, diff or restore done: `done` of `total`. `writing` tells a
    // restore's writes from its reads.
    void sectionDone(bool writing, int done, int total, int radio, tq6::BackupSection section);

protected:
    // Every frame an edit sends goes out here; a test of a page records them.
    virtual void transmit(Msg code, const Bytes& payload);

private:
    StationReport read(const std::vector<int>& radios, SectionTransfer& transfer);

    DeviceLink* link_;
    FirmwareUpdate* firmware_;
    std::array<RadioConfig*, kRadioCount> radios_{};
    ConfigSource* source_ = nullptr;
    std::vector<QMetaObject::Connection> sourceLinks_;
    std::optional<std::string> firmwareVersion_;
    SectionTransfer* transfer_ = nullptr;
    bool stopRequested_ = false;
    bool stopNow_ = false;
};

// "radio 2 antenna names"
QString DescribeItem(int radio, BackupSection section);

} // namespace tq6
