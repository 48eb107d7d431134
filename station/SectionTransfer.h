#pragma once

#include "Backup.h"
#include "Frame.h"
#include "MessageCodes.h"
#include "Sections.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tq6 {

class DeviceLink;

// Reads the whole configuration of chosen radios from the controller, or writes it and reads
// each section back, over the link: the same frames the pages send, each request awaited here
// (the pages never wait; a backup must). While it runs, every reply goes to the session, and
// the radio the link addresses moves from radio to radio; the caller's choice is restored at
// the end. Qt Core only: the window and the command line use it alike.
class SectionTransfer : public QObject {
    Q_OBJECT
public:
    // One step done: `done` of `total` sections, and which.
    using Progress = std::function<void(int done, int total, int radio, BackupSection section)>;

    // Why a read or write ended before its last section.
    enum class Halt {
        None,
        Stopped,  // requestStop() or stopNow(): the caller asked (a signal)
        PortLost, // the port's device went away
    };

    struct WriteReport {
        struct Item {
            int radio = 0;
            BackupSection section = BackupSection::RadioSetup;
        };
        enum class Ending {
            Complete,    // every section confirmed
            NoAnswer,    // the controller did not answer for `failed`
            Differs,     // it reports other values for `failed` than were written
            PortLost,    // the port went away during `failed`
            Interrupted, // asked to stop: `failed` is set only when a wait was given up
        };
        std::vector<Item> confirmed;  // written and read back as written
        std::optional<Item> failed;   // the section the controller did not confirm
        std::vector<Item> notWritten; // after the failure or the stop, never sent
        QString failure;              // why `failed` failed
        Ending ending = Ending::Complete;
        bool ok() const { return ending == Ending::Complete; }
    };

    explicit SectionTransfer(DeviceLink& link, QObject* parent = nullptr);
    ~SectionTransfer() override;

    // Waits until the controller answers the link's polls; false after `ticks` ticks without.
    bool awaitLink(int ticks);
    // The controller's firmware version, once it has reported one.
    std::optional<std::string> firmwareVersion() const { return version_; }

    // A read ends at once (its file is not written); a write ends once the section in flight
    // is written and confirmed, so the controller never holds half a section the report does
    // not name. Either reports halt() Stopped.
    void requestStop();
    // The wait in flight is given up too (a second signal): a write's section in flight is
    // reported not confirmed.
    void stopNow();
    // Why the last read() or write() ended early; None when it ran to its end or failed on
    // the controller's account.
    Halt halt() const { return halt_; }

    // Why the last read gave nothing.
    enum class ReadFailure {
        None,
        NoAnswer,   // no reply at all to a request and its repetitions
        Unreliable, // replies came, but no value of the section was reported the same twice
    };

    // Every section of the given radios (numbers 1 to 4); nothing, with `error` set, when a
    // section cannot be read (readFailure() says why), when the port is lost or when asked to
    // stop (see halt()). The line carries no checksum, so every value is taken only when two
    // replies agree on it and a restore would accept it.
    std::optional<StationBackup> read(const std::vector<int>& radios, const Progress& progress,
                                      QString* error);
    // The given radios' sections from `backup`, in order, each written and read back; stops at
    // the first section the controller does not confirm.
    // `include` (when set) chooses the sections written; the others are passed over.
    WriteReport write(const StationBackup& backup, const std::vector<int>& radios,
                      const Progress& progress,
                      const std::function<bool(int radio, BackupSection section)>& include = {});

    ReadFailure readFailure() const { return readFailure_; }

    // How long a request waits for its replies before it is sent again, and how often it is
    // sent. The controller answers within milliseconds at 57600 baud, so the wait is a small
    // multiple of the slowest answer seen so far (a network port, a busy computer), never
    // below kMinReplyMs; an attempt that hears nothing at all doubles it for the next one,
    // and the last one waits kLastAttemptMs at least. A garbled reply repeats the request as
    // soon as its line has ended.
    static constexpr int kMinReplyMs = 40;
    static constexpr int kLastAttemptMs = 1000;
    static constexpr int kMaxReplyMs = 2000;
    static constexpr int kReplyWaitFactor = 4;
    static constexpr int kAttempts = 3;
    // Reads of a section (each a request, repeated as above when replies are missing) before
    // its values are given up as not agreeing.
    static constexpr int kReadRounds = 5;

private:
    struct Expect; // replies awaited for one request
    // One value in one reply: which item of the section it is (an antenna, a band, or 0 for a
    // record), its bytes, and why a restore would refuse it (empty when it would not).
    struct Reading {
        int item = 0;
        Bytes value;
        QString refused;
    };
    using Readings = std::function<std::vector<Reading>(const TNetPacket&)>;
    bool request(Msg code, const Bytes& payload, Expect& expect);
    // Asks until every one of `items` items was reported with the same acceptable value twice;
    // `values` gets them, by item. `heard` tells whether the section was answered before.
    bool agreed(int radio, const SectionRow& section, const Bytes& payload, int items,
                const Readings& readings, std::vector<Bytes>& values, bool& heard, QString* error);
    bool readSection(int radio, const SectionRow& section, RadioBackup& into, QString* error);
    bool writeSection(const RadioBackup& radio, const SectionRow& section, QString* error,
                      bool* differs);
    void received(const TNetPacket& packet);
    // Processes events until `done`, or until `ticks` of the link's ticks or as many times
    // 50 ms of the wall clock passed, whichever comes first (a flood of input must not stretch
    // a wait); true if done. Ends at once, false, when the port is gone or the caller gave the
    // waits up.
    bool waitFor(const std::function<bool()>& done, int ticks);
    // The same until the wall-clock `deadline_`, which replies push back while they come.
    bool waitUntilDeadline(const std::function<bool()>& done);
    void replyArrived();
    void garbledArrived();
    bool waitsGivenUp() const;

    DeviceLink& link_;
    Expect* expect_ = nullptr;
    std::optional<std::string> version_;
    ReadFailure readFailure_ = ReadFailure::None;
    int ticks_ = 0;
    // The wait of the request in flight: when it ends, when it was sent, and whether a reply
    // (whole or garbled) came since.
    QDeadlineTimer deadline_;
    QElapsedTimer sentAt_;
    int replyWaitMs_ = kMinReplyMs;
    qint64 slowestMs_ = 0;
    bool answered_ = false;
    bool garbled_ = false;
    bool repeatOnGarbled_ = true;
    int garbledLines_ = 0;      // since the transfer began
    bool heardThisRun_ = false; // the controller answered a request of this transfer
    bool reading_ = false;
    bool stopRequested_ = false;
    bool stopNow_ = false;
    Halt halt_ = Halt::None;
    QString lostText_; // how the port was lost
};

} // namespace tq6
