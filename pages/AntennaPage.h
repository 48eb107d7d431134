#pragma once

#include "ConfigPage.h"

#include <QStringList>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;

// "Assign Antennas": the default antenna of each band, and the list of antenna choice texts
// that the names page fills with the controller's antenna names.
class AntennaPage : public ConfigPage {
    Q_OBJECT
public:
    // The page's object name is the design's "shNames", although its tab reads "Assign
    // Antennas" (the names page is "shAntennas").
    explicit AntennaPage(PageHost& host, QWidget* parent = nullptr);

    // Load: asks the controller for the antenna table (also a link-up load).
    void btnAntennaLoadClick();
    // A new text for antenna n (1 to 8), as its name arrives from the controller.
    void SetAntennaChoice(int antenna, const QString& text);

    static QStringList GenericAntennaChoices();

signals:
    // The "Names" button loads the antenna names, which the names page does.
    void LoadNamesRequested();

private:
    // AntennaTableReply and -Written; also DefaultsRestored for the table.
    void ApplyAntennaTable(const tq6::TNetPacket& packet);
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
