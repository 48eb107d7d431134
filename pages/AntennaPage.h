#pragma once

#include "ConfigPage.h"

#include <QStringList>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;

// "Assign Antennas": the default antenna of each band, offered by the names the controller
// reported for the antennas.
class AntennaPage : public ConfigPage {
    Q_OBJECT
public:
    // The page's object name is the design's "shNames", although its tab reads "Assign
    // Antennas" (the names page is "shAntennas").
    AntennaPage(tq6::Station& station, DialogsProvider dialogs, QWidget* parent = nullptr);

    static QStringList GenericAntennaChoices();

private:
    // Load: asks the controller for the antenna table (also a link-up load).
    void btnAntennaLoadClick();
    // The model's table changed, or the controller confirmed a write or reset of it.
    void TableChanged(tq6::ChangeCause cause);
    void TableConfirmed(tq6::ChangeCause cause);
    // Shows the chosen radio's table as the model holds it, when the controller reported it.
    void ShowTable();
    // Takes the antenna names the controller reported as the choice texts.
    void ShowNames();
    void btnAntSaveClick();
    void btnAntennaDefaultsClick();
    // Gives every band box the current choice texts, keeping each box's chosen antenna.
    void RefreshAntennaChoices();

    // Position 0 is "No Antenna", position n the text of antenna n; always nine entries.
    QStringList AntennaChoices;
    // Band boxes by band number, 1 to 12 (index 0 unused).
    std::array<QComboBox*, 13> BandCombos{};
    std::array<QLabel*, 13> BandLabels{};
    QPushButton* btnAntennaDefaults;
    QPushButton* btnAntSave;
    QPushButton* btnAntennaLoad;
    QPushButton* btnGetNames;
};
