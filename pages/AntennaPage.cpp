#include "AntennaPage.h"

#include "AntennaCodec.h"
#include "ChoiceIndex.h"
#include "Dialogs.h"
#include "Tables.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

using namespace tq6;

namespace {
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        QStyle::StandardPixmap glyph) {
    auto* b = new QPushButton(parent->style()->standardIcon(glyph), caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}
} // namespace

QStringList AntennaPage::GenericAntennaChoices() {
    QStringList choices{QStringLiteral("No Antenna")};
    for (int n = 1; n <= kAntennaCount; ++n)
        choices << QStringLiteral("Antenna %1").arg(n);
    return choices;
}

AntennaPage::AntennaPage(Station& station, DialogsProvider dialogs, QWidget* parent)
    : ConfigPage(station, std::move(dialogs), "shNames", "gbAntennas", "Default Antennas", parent),
      AntennaChoices(GenericAntennaChoices()) {
    auto* outer = makeGroupLayout();

    // Two columns of six bands: 160 to 30 m on the left, 20 to 6 m on the right.
    auto* grid = makeTwoColumnGrid(3);
    for (int band = 1; band <= kBandCount; ++band) {
        const int i = band - 1;
        auto* box = new QComboBox(group());
        box->setObjectName("se" + BandMetresText(band));
        box->setEditable(true);
        // Typed text must not become a tenth entry: positions are antenna numbers.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(AntennaChoices);
        box->setCurrentIndex(0);
        box->setAccessibleName(QStringLiteral("Default antenna for %1").arg(BandName(band)));
        auto* label = new QLabel(BandMetresText(band) + ':', group());
        label->setObjectName(QStringLiteral("Label%1").arg(band));
        label->setBuddy(box);
        // On Linux a combo box's accessible name is its current entry and screen readers name
        // it by its label; "160:" says little, so the label carries the full name.
        label->setAccessibleName(box->accessibleName());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        BandCombos[band] = box;
        BandLabels[band] = label;
        const int row = i % 6;
        const int col = i < 6 ? 0 : 3;
        grid->addWidget(label, row, col);
        grid->addWidget(box, row, col + 1);
    }
    outer->addLayout(grid);
    outer->addStretch(1);

    // Created in the order they stand, so Tab moves through them left to right.
    btnAntennaDefaults =
        makeButton(group(), "btnAntennaDefaults", "Set to Defaults", QStyle::SP_DialogIgnoreButton);
    btnAntennaLoad = makeButton(group(), "btnAntennaLoad", "Load", QStyle::SP_DialogRetryButton);
    btnGetNames = makeButton(group(), "btnGetNames", "Names", QStyle::SP_DialogRetryButton);
    btnAntSave = makeButton(group(), "btnAntSave", "Save", QStyle::SP_DialogOkButton);
    btnGetNames->setAccessibleDescription("Load the antenna names");
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(btnAntennaDefaults);
    buttons->addStretch(1);
    buttons->addWidget(btnAntennaLoad);
    buttons->addWidget(btnGetNames);
    buttons->addWidget(btnAntSave);
    outer->addLayout(buttons);

    setDefaultsButton(btnAntennaDefaults);
    connect(btnAntennaDefaults, &QPushButton::clicked, this, &AntennaPage::btnAntennaDefaultsClick);
    connect(btnAntSave, &QPushButton::clicked, this, &AntennaPage::btnAntSaveClick);
    connect(btnAntennaLoad, &QPushButton::clicked, this, &AntennaPage::btnAntennaLoadClick);
    connect(btnGetNames, &QPushButton::clicked, this,
            [this] { station_.load(BackupSection::AntennaNames); });

    follow(
        BackupSection::DefaultAntennas, [this](int, ChangeCause cause) { TableChanged(cause); },
        [this](int, ChangeCause cause) { TableConfirmed(cause); });
    // The choices are the antennas' names as the controller reports them.
    follow(BackupSection::AntennaNames, [this](int, ChangeCause) { ShowNames(); });
    connect(&station_, &Station::radioChosen, this, [this] {
        ShowNames();
        ShowTable();
    });
}

void AntennaPage::btnAntennaLoadClick() {
    station_.load(BackupSection::DefaultAntennas);
}

void AntennaPage::btnAntSaveClick() {
    // A box with typed text has no antenna chosen: -1 goes out as 0xFF, as it always has.
    RadioBackup edited = proposed();
    for (int band = 1; band <= kBandCount; ++band)
        edited.defaultAntennas[static_cast<std::size_t>(band - 1)] = ChoiceIndex(BandCombos[band]);
    station_.save(BackupSection::DefaultAntennas, edited);
}

void AntennaPage::btnAntennaDefaultsClick() {
    if (dialogs().AskConfirmation("Reset antenna assignements to factory defaults?"))
        station_.restoreDefaults(BackupSection::DefaultAntennas);
}

void AntennaPage::TableChanged(ChangeCause cause) {
    TableConfirmed(cause);
    ShowTable();
    if (cause != ChangeCause::Read)
        log("Antenna data received");
}

void AntennaPage::TableConfirmed(ChangeCause cause) {
    if (cause == ChangeCause::Defaults)
        log("Antenna data set to defaults");
    else if (cause == ChangeCause::Written)
        log("Antenna configuration updated");
}

void AntennaPage::ShowTable() {
    const RadioBackup* radio = shown();
    if (!radio)
        return;
    // A byte that is no antenna the boxes offer (9 and above) leaves its band as it is.
    for (int band = 1; band <= kBandCount; ++band) {
        const int antenna = radio->defaultAntennas[static_cast<std::size_t>(band - 1)];
        if (known(BackupSection::DefaultAntennas, band - 1) && antenna >= 0 &&
            antenna <= kAntennaCount)
            BandCombos[band]->setCurrentIndex(antenna);
    }
}

void AntennaPage::ShowNames() {
    const RadioBackup* radio = shown();
    if (!radio)
        return;
    bool changed = false;
    for (int n = 1; n <= kAntennaCount; ++n) {
        if (!known(BackupSection::AntennaNames, n - 1))
            continue;
        // Whole and as clean text: control characters as their pictures, never raw.
        const std::string& name = radio->antennaNames[static_cast<std::size_t>(n - 1)];
        const std::string readable = ReadableName(name);
        const QString text =
            QString::fromUtf8(readable.data(), static_cast<qsizetype>(readable.size()));
        if (AntennaChoices[n] != text) {
            AntennaChoices[n] = text;
            changed = true;
        }
    }
    if (changed)
        RefreshAntennaChoices();
}

void AntennaPage::RefreshAntennaChoices() {
    for (int band = 1; band <= kBandCount; ++band) {
        QComboBox* box = BandCombos[band];
        const int chosen = ChoiceIndex(box);
        const QString typed = box->currentText();
        box->clear();
        box->addItems(AntennaChoices);
        if (chosen >= 0 && chosen < box->count()) {
            box->setCurrentIndex(chosen);
        } else {
            // Text the operator typed stays, still without a chosen entry.
            box->setCurrentIndex(-1);
            box->setEditText(typed);
        }
    }
}
