#pragma once

#include "Backup.h"

#include <QObject>
#include <array>

namespace tq6 {

// What changed a value of the model.
enum class ChangeCause {
    Reported, // the controller reported it (a reply to a request)
    Written,  // the controller confirmed a write of it
    Defaults, // the controller set it to its factory default
    Read,     // a backup, diff or restore read it
};

// One radio's configuration as the controller last reported it: setup, antenna names, default
// antennas, relay patterns and band limits. The pages render it; the backup file is this model
// written out. It changes only on what the controller says, never on what the operator has
// typed but not yet written.
class RadioConfig : public QObject {
    Q_OBJECT
public:
    explicit RadioConfig(int radio, QObject* parent = nullptr);

    int radio() const { return values_.radio; }
    const RadioBackup& values() const { return values_; }
    // Whether the controller has reported the item (counted from 0) since the port was opened.
    bool known(BackupSection section, int item = 0) const;

    // Takes one item's bytes as the section table encodes it; tells the observers even when
    // the value is the one already held, since the controller confirmed it again.
    void setItem(BackupSection section, int item, const Bytes& value, ChangeCause cause);
    // Takes a whole section (every item) from `from`.
    void setSection(BackupSection section, const RadioBackup& from, ChangeCause cause);
    // A write's confirmation or a reset that came without values of its own (the radio
    // setup's write, a reset that reports nothing): tells the observers, values unchanged.
    void confirm(BackupSection section, int item, ChangeCause cause);

signals:
    // `item` counted from 0, or -1 for the whole section.
    void sectionChanged(tq6::BackupSection section, int item, tq6::ChangeCause cause);
    // The controller confirmed a write or a reset without reporting the values (`item` as
    // above): nothing of the model changed.
    void sectionConfirmed(tq6::BackupSection section, int item, tq6::ChangeCause cause);

private:
    RadioBackup values_;
    // Per section, per item (at most a band each).
    std::array<std::array<bool, kBandCount>, kSectionCount> known_{};
};

} // namespace tq6
