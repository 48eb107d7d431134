#pragma once

#include "ConfigPage.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

// "Names": the controller's eight antenna names. Names are renamed one at a time through the
// name dialog and written at once.
class NamesPage : public ConfigPage {
    Q_OBJECT
public:
    NamesPage(tq6::Station& station, DialogsProvider dialogs, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "Load Names": asks the controller for all eight names (also a link-up load).
    void btnLoadNamesClick();
    // "Set Default Names"; the design calls the button BitBtn3.
    void btnDefaultNamesClick();
    // Renames the antenna of the given name edit (shared by all eight edits).
    void edAntName1Click(QLineEdit* edit);
    // A name of the model changed (`item` counted from 0, -1 for all).
    void NameChanged(int item, tq6::ChangeCause cause);
    // Shows the chosen radio's names the controller has reported.
    void ShowNames();

    // Name edits by antenna number, 1 to 8 (index 0 unused).
    std::array<QLineEdit*, 9> NameEdits{};
    std::array<QLabel*, 9> NameLabels{};
    QPushButton* btnLoadNames;
    QPushButton* btnDefaultNames; // object name BitBtn3
};
