#include "RadioPage.h"

#include "ChoiceIndex.h"
#include "Dialogs.h"
#include "RadioSetupCodec.h"
#include "Tables.h"
#include "ui_RadioPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QValidator>

using namespace tq6;

namespace {
// The CI-V field shows what is typed in upper case, as the controller's digits are.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// Chooses an entry so that its text shows too, even if the operator had typed over it.
void ChooseEntry(QComboBox* box, int position) {
    box->setCurrentIndex(position);
    box->setEditText(box->itemText(position));
}

// Not every style draws every standard glyph; the second one stands in for the first.
void SetGlyph(QPushButton* button, QStyle::StandardPixmap glyph, QStyle::StandardPixmap standIn) {
    QIcon icon = button->style()->standardIcon(glyph);
    if (icon.isNull())
        icon = button->style()->standardIcon(standIn);
    button->setIcon(icon);
}

QString ToQString(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

RadioPage::RadioPage(Station& station, DialogsProvider dialogs, QWidget* parent)
    : ConfigPage(station, std::move(dialogs), "shRadio", "gbRadioOptions",
                 "Radio Options Configuration", parent),
      ui_(std::make_unique<Ui::RadioPage>()) {
    ui_->setupUi(group());
    // The labels had no names before the form and keep none, so that what identifies the
    // page's parts by name (accessibility ids among them) sees the same page.
    for (QLabel* label : {ui_->lblNumber, ui_->lblType, ui_->lblCiv, ui_->lblBaud, ui_->lblAux,
                          ui_->lblRs232, ui_->lblSwitch})
        label->setObjectName(QString());

    for (auto name : RadioTypeNames)
        ui_->cbRadioType->addItem(
            QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    ui_->edCIV->setValidator(new UpperCaseValidator(ui_->edCIV));
    // The hint under the CI-V field is small print, set in pixels (a form's font has points only).
    for (QLabel* hint : {ui_->Label20, ui_->Label21}) {
        QFont f = hint->font();
        f.setPixelSize(11);
        hint->setFont(f);
    }
    ui_->seSwitch->setRange(kSwitchMin, kSwitchMax);
    ui_->seSwitch->setValue(kSwitchMin);
    // The terms an operator new to the controller may not know are explained in their tooltips;
    // a screen reader reads the same explanation.
    for (QWidget* w : group()->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty() && w->accessibleDescription().isEmpty())
            w->setAccessibleDescription(w->toolTip());
    SetGlyph(ui_->btnRadioDefaults, QStyle::SP_DialogIgnoreButton, QStyle::SP_DialogResetButton);
    SetGlyph(ui_->btnRadioSave, QStyle::SP_DialogYesButton, QStyle::SP_DialogApplyButton);
    SetGlyph(ui_->btnLoadRelays, QStyle::SP_DialogRetryButton, QStyle::SP_BrowserReload);

    setDefaultsButton(ui_->btnRadioDefaults);
    connect(ui_->btnRadioDefaults, &QPushButton::clicked, this, &RadioPage::btnRadioDefaultsClick);
    connect(ui_->btnRadioSave, &QPushButton::clicked, this, &RadioPage::btnRadioSaveClick);
    connect(ui_->btnLoadRelays, &QPushButton::clicked, this, &RadioPage::btnRadioLoadClick);
    // The choice of radio is the link's address; typed text counts too (it gives -1).
    connect(ui_->cbRadioNumber, &QComboBox::currentIndexChanged, this,
            [this] { station_.setRadioIndex(RadioIndex()); });
    connect(ui_->cbRadioNumber, &QComboBox::editTextChanged, this,
            [this] { station_.setRadioIndex(RadioIndex()); });
    connect(&station_, &Station::radioChosen, this, &RadioPage::ShowRadioSetup);

    follow(
        BackupSection::RadioSetup, [this](int, ChangeCause cause) { SetupChanged(cause); },
        [this](int, ChangeCause cause) {
            // The controller's reset without the record, and the confirmation of a write,
            // which never carries one.
            if (cause == ChangeCause::Defaults)
                log(kDefaultsLine);
            else if (cause == ChangeCause::Written)
                log(kUpdatedLine);
        });
    connect(&station_, &Station::civSearchStarted, this, &RadioPage::ShowCivSearch);
    connect(&station_, &Station::civAddressFound, this, &RadioPage::ApplyCivAddress);
}

RadioPage::~RadioPage() = default;

int RadioPage::RadioIndex() const {
    return ChoiceIndex(ui_->cbRadioNumber);
}

void RadioPage::btnRadioLoadClick() {
    // Empty until the controller answers, so a CI-V address never shows for the wrong radio.
    ui_->edCIV->clear();
    station_.load(BackupSection::RadioSetup);
}

void RadioPage::btnRadioSaveClick() {
    RadioSetup s;
    s.type = ChoiceIndex(ui_->cbRadioType);
    if (s.type == kRadioTypeIcom) {
        // Two characters or nothing: non-ASCII text never has two bytes and fails too.
        const QString text = ui_->edCIV->text();
        const auto civ = text.size() == 2 ? ParseCivAddress(text.toStdString()) : std::nullopt;
        if (!civ) {
            dialogs().ShowErrorBox(kCivError);
            return;
        }
        s.civ = *civ;
    } else {
        ui_->edCIV->setText("00");
        s.civ = 0;
    }
    s.baud = ChoiceIndex(ui_->cbBaudRate);
    s.flags = {ui_->cbPolling->isChecked(), ui_->cbTimeout->isChecked(),
               ui_->cbAutoBandChange->isChecked(), ui_->cbMacroMode->isChecked()};
    s.aux = ChoiceIndex(ui_->cbAuxRS232);
    s.switchAddress = ui_->seSwitch->value();
    RadioBackup edited = proposed();
    edited.setup = s;
    station_.save(BackupSection::RadioSetup, edited);
}

void RadioPage::btnRadioDefaultsClick() {
    if (dialogs().AskConfirmation(kDefaultsQuestion))
        station_.restoreDefaults(BackupSection::RadioSetup);
}

void RadioPage::SetupChanged(ChangeCause cause) {
    if (cause == ChangeCause::Defaults)
        log(kDefaultsLine);
    else if (cause == ChangeCause::Written)
        log(kUpdatedLine);
    ShowRadioSetup();
    // A backup's or a restore's read is no answer to the page.
    if (cause == ChangeCause::Reported || cause == ChangeCause::Defaults)
        log(kReceivedLine);
}

void RadioPage::ShowRadioSetup() {
    const RadioBackup* radio = shown();
    if (!radio || !known(BackupSection::RadioSetup, 0))
        return;
    // Values the boxes do not offer leave them as they are.
    const auto u = DecodeRadioSetup(EncodeRadioSetup(radio->setup));
    if (!u)
        return;
    if (u->type)
        ChooseEntry(ui_->cbRadioType, *u->type);
    if (u->baud)
        ChooseEntry(ui_->cbBaudRate, *u->baud);
    // Judged by the type now shown, so an unknown type byte keeps the former type's rule.
    if (ChoiceIndex(ui_->cbRadioType) == kRadioTypeIcom)
        ui_->edCIV->setText(ToQString(CivText(u->civ)));
    else
        ui_->edCIV->clear();
    ui_->cbPolling->setChecked(u->flags[0]);
    ui_->cbTimeout->setChecked(u->flags[1]);
    ui_->cbAutoBandChange->setChecked(u->flags[2]);
    ui_->cbMacroMode->setChecked(u->flags[3]);
    if (u->aux)
        ChooseEntry(ui_->cbAuxRS232, *u->aux);
    if (u->switchAddress)
        ui_->seSwitch->setValue(*u->switchAddress);
}

void RadioPage::ShowCivSearch() {
    dialogs().ShowNotice(kCivSearchNotice);
}

void RadioPage::ApplyCivAddress(std::uint8_t address) {
    // Taken now: the notice runs a nested loop in which further replies are handled.
    const QString digits = ToQString(CivText(address));
    QPointer<RadioPage> self(this);
    dialogs().ShowNotice(kCivFoundNotice + digits);
    if (self)
        ui_->edCIV->setText(digits);
}
