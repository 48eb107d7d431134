#pragma once

#include "Station.h"
#include "Tables.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class Dialogs;

// Who asks the operator, looked up at each question: the window swaps its dialogs in tests.
using DialogsProvider = std::function<Dialogs&()>;

// The name of band 1 to 12 ("160M" ... "6M") for log lines, prompts and accessible names.
inline QString BandName(int band) {
    const auto name = tq6::BandNames[static_cast<std::size_t>(band - 1)];
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Band 1 to 12 in metres ("160" ... "6"), as the pages label bands and name their controls.
inline QString BandMetresText(int band) {
    const auto metres = tq6::BandMetres[static_cast<std::size_t>(band - 1)];
    return QString::fromLatin1(metres.data(), static_cast<qsizetype>(metres.size()));
}

// One tab sheet of the main window: a titled group box that holds the page's controls. A page
// shows the chosen radio's configuration as the station's model holds it, and sends the
// operator's edits to the station; the controller's answers come back through the model.
class ConfigPage : public QWidget {
    Q_OBJECT
public:
    ConfigPage(tq6::Station& station, DialogsProvider dialogs, const QString& sheetName,
               const QString& groupName, const QString& groupCaption, QWidget* parent = nullptr);

    QGroupBox* group() const { return group_; }

protected:
    // The group box's own layout: fields above, buttons below.
    QVBoxLayout* makeGroupLayout();
    // Label, field, gap, label, field: two columns of labelled fields that share the width.
    static QGridLayout* makeTwoColumnGrid(int rowSpacing);

    Dialogs& dialogs() const { return dialogs_(); }
    void log(const QString& line) { station_.log(line); }
    // What an edit is built on: the chosen radio's values as the controller last reported
    // them, or the model's defaults while no radio is chosen.
    tq6::RadioBackup proposed();
    // The chosen radio's values, and whether its controller has reported `item` of `section`;
    // false while no radio is chosen.
    const tq6::RadioBackup* shown();
    bool known(tq6::BackupSection section, int item);

    using SectionHandler = std::function<void(int item, tq6::ChangeCause cause)>;
    // Calls `changed` when values of `section` of the chosen radio changed, and `confirmed` when
    // the controller confirmed a write or a reset of it without reporting values.
    void follow(tq6::BackupSection section, SectionHandler changed, SectionHandler confirmed = {});

    // The page's Set to Defaults: disabled while a document stands in for the controller,
    // whose factory values are its own.
    void setDefaultsButton(QWidget* button);

    tq6::Station& station_;

private:
    DialogsProvider dialogs_;
    QGroupBox* group_;
};
