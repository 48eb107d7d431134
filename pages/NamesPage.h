#pragma once

#include "ConfigPage.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

// "Names": the controller's eight antenna names. Names are renamed one at a time through the
// name dialog and written at once; every name the controller reports is passed on to the
// antenna choices of the assignment page.
class NamesPage : public ConfigPage {
    Q_OBJECT
public:
    explicit NamesPage(PageHost& host, QWidget* parent = nullptr);

    // "Load Names": asks the controller for all eight names (also a link-up load).
    void btnLoadNamesClick();

signals:
    // A name for antenna 1 to 8 has arrived from the controller.
    void AntennaNameReceived(int antenna, const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "Set Default Names"; the design calls the button BitBtn3.
    void btnDefaultNamesClick();
    // Renames the antenna of the given name edit (shared by all eight edits).
    void edAntName1Click(QLineEdit* edit);
    void ApplyAntennaName(const tq6::TNetPacket& packet);

    // Name edits by antenna number, 1 to 8 (index 0 unused).
    std::array<QLineEdit*, 9> NameEdits{};
    std::array<QLabel*, 9> NameLabels{};
    QPushButton* btnLoadNames;
    QPushButton* btnDefaultNames; // object name BitBtn3
};
