/*
 * Gives each settings page its frame and its link to the station: a group box inside the page,
 * layout helpers for its controls and read access to the chosen radio's model. It also has hookups
 * that pass the station's change and confirmation signals to the page, but only for one section of
 * the chosen radio.
 */
#include "ConfigPage.h"

#include <QVBoxLayout>

using namespace tq6;

ConfigPage::ConfigPage(Station& station, DialogsProvider dialogs, const QString& sheetName,
                       const QString& groupName, const QString& groupCaption, QWidget* parent)
    : QWidget(parent), station_(station), dialogs_(std::move(dialogs)),
      group_(new QGroupBox(groupCaption, this)) {
    setObjectName(sheetName);
    group_->setObjectName(groupName);
    group_->setAccessibleName(groupCaption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(group_);
}

QVBoxLayout* ConfigPage::makeGroupLayout() {
    // Constructing the layout with group_ installs it on the group box, which takes only one
    // layout.
    auto* outer = new QVBoxLayout(group_);
    outer->setContentsMargins(8, 4, 8, 6);
    outer->setSpacing(6);
    return outer;
}

QGridLayout* ConfigPage::makeTwoColumnGrid(int rowSpacing) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(rowSpacing);
    // Columns 0 to 4 are label, field, a gap at least 16 pixels wide, label and field; only the
    // two field columns stretch.
    grid->setColumnMinimumWidth(2, 16);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    return grid;
}

RadioBackup ConfigPage::proposed() {
    if (const RadioConfig* config = station_.current())
        return config->values();
    // With no radio chosen, the edit starts from a default-constructed backup.
    return {};
}

const RadioBackup* ConfigPage::shown() {
    const RadioConfig* config = station_.current();
    return config ? &config->values() : nullptr;
}

bool ConfigPage::known(BackupSection section, int item) {
    const RadioConfig* config = station_.current();
    return config && config->known(section, item);
}

void ConfigPage::follow(BackupSection section, SectionHandler changed, SectionHandler confirmed) {
    // Only the chosen radio is shown; another radio's values wait in its model.
    const auto chosen = [this](int radio) { return radio == station_.radioIndex() + 1; };
    // The page is the context of the connection, so its handlers stop when the page is destroyed.
    connect(&station_, &Station::configChanged, this,
            [section, changed, chosen](int radio, BackupSection s, int item, ChangeCause cause) {
                if (s == section && chosen(radio))
                    changed(item, cause);
            });
    if (confirmed)
        connect(
            &station_, &Station::configConfirmed, this,
            [section, confirmed, chosen](int radio, BackupSection s, int item, ChangeCause cause) {
                if (s == section && chosen(radio))
                    confirmed(item, cause);
            });
}

void ConfigPage::setDefaultsButton(QWidget* button) {
    button->setEnabled(station_.canRestoreDefaults());
    connect(&station_, &Station::sourceChanged, button,
            [this, button] { button->setEnabled(station_.canRestoreDefaults()); });
}
