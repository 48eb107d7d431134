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

AntennaPage::AntennaPage(PageHost& host, QWidget* parent)
    : ConfigPage(host, "shNames", "gbAntennas", "Default Antennas", parent),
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

    connect(btnAntennaDefaults, &QPushButton::clicked, this, &AntennaPage::btnAntennaDefaultsClick);
    connect(btnAntSave, &QPushButton::clicked, this, &AntennaPage::btnAntSaveClick);
    connect(btnAntennaLoad, &QPushButton::clicked, this, &AntennaPage::btnAntennaLoadClick);
    connect(btnGetNames, &QPushButton::clicked, this, &AntennaPage::LoadNamesRequested);

    host_.OnMessage(Msg::AntennaTableReply, [this](const TNetPacket& p) { ApplyAntennaTable(p); });
    host_.OnMessage(Msg::DefaultsRestored, [this](const TNetPacket& p) {
        if (IsSection(p, DefaultsSection::AntennaTable)) {
            host_.Log("Antenna data set to defaults");
            ApplyAntennaTable(p);
        }
    });
    host_.OnMessage(Msg::AntennaTableWritten, [this](const TNetPacket& p) {
        host_.Log("Antenna configuration updated");
        ApplyAntennaTable(p);
    });
}

void AntennaPage::btnAntennaLoadClick() {
    host_.SendToDevice(Msg::AntennaTableRequest, {});
}

void AntennaPage::btnAntSaveClick() {
    AntennaChoiceRow chosen{};
    for (int band = 1; band <= kBandCount; ++band)
        chosen[static_cast<std::size_t>(band - 1)] = ChoiceIndex(BandCombos[band]);
    host_.SendToDevice(Msg::AntennaTableWrite, EncodeAntennaTable(chosen));
}

void AntennaPage::btnAntennaDefaultsClick() {
    if (host_.dialogs().AskConfirmation("Reset antenna assignements to factory defaults?"))
        host_.SendToDevice(Msg::RestoreDefaults,
                           {static_cast<std::uint8_t>(DefaultsSection::AntennaTable)});
}

void AntennaPage::ApplyAntennaTable(const tq6::TNetPacket& packet) {
    const auto table = DecodeAntennaTable(packet.Payload);
    if (!table)
        return;
    for (int band = 1; band <= kBandCount; ++band)
        if (const auto& antenna = (*table)[static_cast<std::size_t>(band - 1)])
            BandCombos[band]->setCurrentIndex(*antenna);
    host_.Log("Antenna data received");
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

void AntennaPage::SetAntennaChoice(int antenna, const QString& text) {
    if (antenna < 1 || antenna >= AntennaChoices.size())
        return;
    AntennaChoices[antenna] = text;
    RefreshAntennaChoices();
}
