#pragma once

#include "ConfigPage.h"
#include "Settings.h"

#include <QList>
#include <QObject>

class QTabWidget;
class RelayPage;
class TfrmUploader;

// The window's pages on its tabs, in their order: Radio, Names, Assign Antennas, Relays,
// Segments, and Firmware (the uploader frame on its sheet). Each page builds its own controls
// and owns its shortcuts; this puts them on the tabs and knows what they show together.
class StationPages : public QObject {
    Q_OBJECT
public:
    // Relay names go to `settings`, which may be resolved after the pages are built.
    StationPages(QTabWidget& tabs, tq6::Station& station, DialogsProvider dialogs,
                 const tq6::SettingsFile& settings);

    // The titled groups of the configuration pages, which take the window's group colour.
    QList<QWidget*> groups() const { return groups_; }
    QWidget* firmwareSheet() const { return firmwareSheet_; }
    TfrmUploader& uploader() const { return *uploader_; }
    // Asks again for what the pages show: every section of the chosen radio but the relay
    // patterns, of which only the band the Relays page shows.
    void reload();

private:
    tq6::Station& station_;
    RelayPage* relayPage_;
    QWidget* firmwareSheet_;
    TfrmUploader* uploader_;
    QList<QWidget*> groups_;
};
