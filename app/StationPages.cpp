/*
 * Builds the station's six tabs into the given tab widget: five configuration pages sharing the
 * Station and dialogs provider, and a Firmware sheet that hosts the uploader. The object is
 * parented to the tab widget. groups_ holds the pages' groups in radio, antenna, names, relays,
 * segments order, which is not the tab order. reload asks the Station to read everything again for
 * the relay page's band.
 */
#include "StationPages.h"

#include "AntennaPage.h"
#include "NamesPage.h"
#include "RadioPage.h"
#include "RelayPage.h"
#include "SegmentsPage.h"
#include "Uploader.h"

#include <QTabWidget>
#include <QVBoxLayout>

StationPages::StationPages(QTabWidget& tabs, tq6::Station& station, DialogsProvider dialogs,
                           const tq6::SettingsFile& settings)
    : QObject(&tabs), station_(station) {
    auto* radioPage = new RadioPage(station, dialogs);
    auto* namesPage = new NamesPage(station, dialogs);
    auto* antennaPage = new AntennaPage(station, dialogs);
    relayPage_ = new RelayPage(station, dialogs, settings);
    auto* segmentsPage = new SegmentsPage(station, dialogs);
    // The Firmware sheet is a plain widget whose zero-margin layout lets the uploader fill it.
    firmwareSheet_ = new QWidget;
    firmwareSheet_->setObjectName("TabSheet1");
    uploader_ = new TfrmUploader(firmwareSheet_);
    uploader_->setObjectName("frmUploader1");
    auto* fwLayout = new QVBoxLayout(firmwareSheet_);
    fwLayout->setContentsMargins(0, 0, 0, 0);
    fwLayout->addWidget(uploader_);
    tabs.addTab(radioPage, "Radio");
    tabs.addTab(namesPage, "Names");
    tabs.addTab(antennaPage, "Assign Antennas");
    tabs.addTab(relayPage_, "Relays");
    tabs.addTab(segmentsPage, "Segments");
    tabs.addTab(firmwareSheet_, "Firmware");
    // The Radio tab is shown first.
    tabs.setCurrentIndex(0);
    groups_ = {radioPage->group(), antennaPage->group(), namesPage->group(), relayPage_->group(),
               segmentsPage->group()};
}

void StationPages::reload() {
    // The Station is given the relay page's current band minus one.
    station_.reloadAll(relayPage_->CurrentBand() - 1);
}
