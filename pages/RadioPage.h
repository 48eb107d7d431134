#pragma once

#include "ConfigPage.h"

#include <memory>

namespace Ui {
class RadioPage;
}

// Radio setup of the chosen radio; cbRadioNumber also picks the address of every frame.
class RadioPage : public ConfigPage {
    Q_OBJECT
public:
    RadioPage(tq6::Station& station, DialogsProvider dialogs, QWidget* parent = nullptr);
    ~RadioPage() override;

    // Position chosen in cbRadioNumber, -1 when the operator typed text instead.
    int RadioIndex() const;

    static inline const QString kCivError =
        QStringLiteral("Icom CI-V address must be 2 characters (0-9, A-F)");
    static inline const QString kDefaultsQuestion =
        QStringLiteral("Set radio configuration to factory defaults?");
    static inline const QString kCivSearchNotice =
        QStringLiteral("Turn VFO knob to acquire Icom CI-V address");
    static inline const QString kCivFoundNotice = QStringLiteral("Icom CI-V address set to ");
    static inline const QString kReceivedLine = QStringLiteral("Radio configuration received");
    static inline const QString kDefaultsLine = QStringLiteral("Radio setup set to defaults");
    static inline const QString kUpdatedLine = QStringLiteral("Radio configuration updated");

private:
    // Load: asks the controller for the radio setup (also the first of the link-up loads).
    void btnRadioLoadClick();
    void btnRadioSaveClick();
    void btnRadioDefaultsClick();
    // The model's radio setup changed: shown, and logged as the controller's answer.
    void SetupChanged(tq6::ChangeCause cause);
    // Shows the chosen radio's setup as the model holds it, when the controller reported it.
    void ShowRadioSetup();
    void ShowCivSearch();
    void ApplyCivAddress(std::uint8_t address);

    // The page's controls as the form lays them out; the Load button's object name,
    // btnLoadRelays, is the design's.
    std::unique_ptr<Ui::RadioPage> ui_;
};
