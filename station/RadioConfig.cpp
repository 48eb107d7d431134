/*
 * Holds one radio's values, with a flag for each section item saying whether the controller has
 * reported it. Every change goes through the section table's set function and is announced by a
 * signal. setItem and setSection store values, mark items known and emit sectionChanged. confirm
 * only emits sectionConfirmed and touches neither values nor flags.
 */
#include "RadioConfig.h"

#include "Sections.h"

namespace tq6 {

namespace {
std::size_t Index(BackupSection s) {
    return static_cast<std::size_t>(s);
}
} // namespace

RadioConfig::RadioConfig(int radio, QObject* parent) : QObject(parent) {
    values_.radio = radio;
}

// An item outside the section's count answers false rather than indexing past the flags.
bool RadioConfig::known(BackupSection section, int item) const {
    if (item < 0 || item >= Section(section).items)
        return false;
    return known_[Index(section)][static_cast<std::size_t>(item)];
}

// An out-of-range item is dropped without a signal, so observers never see an item the section
// does not have.
void RadioConfig::setItem(BackupSection section, int item, const Bytes& value, ChangeCause cause) {
    const SectionRow& row = Section(section);
    if (item < 0 || item >= row.items)
        return;
    row.set(values_, item, value);
    known_[Index(section)][static_cast<std::size_t>(item)] = true;
    emit sectionChanged(section, item, cause);
}

void RadioConfig::setSection(BackupSection section, const RadioBackup& from, ChangeCause cause) {
    const SectionRow& row = Section(section);
    for (int item = 0; item < row.items; ++item) {
        row.set(values_, item, row.get(from, item));
        known_[Index(section)][static_cast<std::size_t>(item)] = true;
    }
    // One signal with item -1 stands for the whole section, not one signal per item.
    emit sectionChanged(section, -1, cause);
}

void RadioConfig::confirm(BackupSection section, int item, ChangeCause cause) {
    emit sectionConfirmed(section, item, cause);
}

} // namespace tq6
