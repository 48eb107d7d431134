#include "RadioPage.h"

#include "ChoiceIndex.h"
#include "Dialogs.h"
#include "RadioSetupCodec.h"
#include "Tables.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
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

QComboBox* ChoiceBox(QWidget* parent, const char* name, const QStringList& items,
                     const QString& accessibleName) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentIndex(0);
    box->setAccessibleName(accessibleName);
    return box;
}

// Chooses an entry so that its text shows too, even if the operator had typed over it.
void ChooseEntry(QComboBox* box, int position) {
    box->setCurrentIndex(position);
    box->setEditText(box->itemText(position));
}

QLabel* BuddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

QCheckBox* Flag(const char* name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    return box;
}

// Not every style draws every standard glyph; the second one stands in for the first.
QPushButton* PageButton(const char* name, const QString& caption, QStyle::StandardPixmap glyph,
                        QStyle::StandardPixmap standIn, QWidget* parent) {
    QIcon icon = parent->style()->standardIcon(glyph);
    if (icon.isNull())
        icon = parent->style()->standardIcon(standIn);
    auto* button = new QPushButton(icon, caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    return button;
}

QString ToQString(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

RadioPage::RadioPage(Station& station, DialogsProvider dialogs, QWidget* parent)
    : ConfigPage(station, std::move(dialogs), "shRadio", "gbRadioOptions",
                 "Radio Options Configuration", parent) {
    QWidget* g = group();

    // Radio Setup
    GroupBox4 = new QGroupBox("Radio Setup", g);
    GroupBox4->setObjectName("GroupBox4");
    // Without a name of its own, Qt names a widget inside a group box after that box's title:
    // this box would be announced as "Radio Options Configuration".
    GroupBox4->setAccessibleName(GroupBox4->title());
    cbRadioNumber = ChoiceBox(GroupBox4, "cbRadioNumber",
                              {"Radio 1", "Radio 2", "Radio 3", "Radio 4"}, "Radio number");
    QStringList types;
    for (auto name : RadioTypeNames)
        types << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    cbRadioType = ChoiceBox(GroupBox4, "cbRadioType", types, "Radio type");
    edCIV = new QLineEdit(GroupBox4);
    edCIV->setObjectName("edCIV");
    edCIV->setValidator(new UpperCaseValidator(edCIV));
    edCIV->setAccessibleName("Icom CI-V address");
    edCIV->setAccessibleDescription("Two hexadecimal digits; enter FF for auto-detect");
    edCIV->setFixedWidth(44);
    Label20 = new QLabel("Enter FF for", GroupBox4);
    Label20->setObjectName("Label20");
    Label21 = new QLabel("Auto-detect", GroupBox4);
    Label21->setObjectName("Label21");
    for (QLabel* hint : {Label20, Label21}) {
        QFont f = hint->font();
        f.setPixelSize(11);
        hint->setFont(f);
    }
    cbBaudRate =
        ChoiceBox(GroupBox4, "cbBaudRate",
                  {"1200", "2400", "4800", "9600", "19200", "38400", "57600"}, "Baud rate");

    auto* setup = new QGridLayout(GroupBox4);
    setup->setContentsMargins(6, 4, 6, 4);
    setup->setVerticalSpacing(4);
    setup->addWidget(BuddyLabel("&Number", cbRadioNumber, GroupBox4), 0, 0);
    setup->addWidget(cbRadioNumber, 0, 1, 1, 2);
    setup->addWidget(BuddyLabel("&Type", cbRadioType, GroupBox4), 1, 0);
    setup->addWidget(cbRadioType, 1, 1, 1, 2);
    setup->addWidget(BuddyLabel("&CI-V", edCIV, GroupBox4), 2, 0);
    setup->addWidget(edCIV, 2, 1);
    auto* hints = new QVBoxLayout;
    hints->setSpacing(0);
    hints->addWidget(Label20);
    hints->addWidget(Label21);
    setup->addLayout(hints, 2, 2);
    setup->addWidget(BuddyLabel("&Baud", cbBaudRate, GroupBox4), 3, 0);
    setup->addWidget(cbBaudRate, 3, 1, 1, 2);
    setup->setColumnStretch(2, 1);
    setup->setRowStretch(4, 1);

    // Options
    GroupBox3 = new QGroupBox("Options", g);
    GroupBox3->setObjectName("GroupBox3");
    GroupBox3->setAccessibleName(GroupBox3->title()); // as GroupBox4
    cbPolling = Flag("cbPolling", "Radio Polling", GroupBox3);
    cbTimeout = Flag("cbTimeout", "Radio Timeout", GroupBox3);
    cbAutoBandChange = Flag("cbAutoBandChange", "Auto on Band Change", GroupBox3);
    cbMacroMode = Flag("cbMacroMode", "Control Center Mode", GroupBox3);
    cbAuxRS232 = ChoiceBox(GroupBox3, "cbAuxRS232",
                           {"Disable", "Kenwood (FA)", "Kenwood (IF)", "Yaesu (FA)", "Yaesu (IF)"},
                           "Aux RS-232");
    seSwitch = new QSpinBox(GroupBox3);
    seSwitch->setObjectName("seSwitch");
    seSwitch->setRange(kSwitchMin, kSwitchMax);
    seSwitch->setValue(kSwitchMin);
    seSwitch->setAlignment(Qt::AlignCenter);
    seSwitch->setAccessibleName("Switch address");

    // The terms an operator new to the controller may not know, explained where they stand.
    edCIV->setToolTip("The radio's Icom CI-V address, two hexadecimal digits (the radio's own "
                      "menu shows it). Enter FF and Save to have the controller find it: it asks "
                      "you to turn the radio's VFO knob and fills in the address it hears.");
    cbPolling->setToolTip("The controller asks the radio for its frequency instead of waiting "
                          "for the radio to report it.");
    cbTimeout->setToolTip("How the controller treats a radio that stops answering on its "
                          "computer-control port; stored with this radio's setup.");
    cbAutoBandChange->setToolTip("When the radio changes band, the controller switches to that "
                                 "band's default antenna and relay pattern by itself.");
    cbMacroMode->setToolTip("Control Center Mode (the controller's macro mode): an option stored "
                            "with this radio's setup; the controller's manual describes what it "
                            "changes.");
    cbAuxRS232->setToolTip("Aux RS-232: the controller's auxiliary serial port passes the radio's "
                           "frequency on in the format of a Kenwood or Yaesu radio (FA or IF "
                           "command), or is off.");
    seSwitch->setToolTip("Switch address, 1 to 7: the address of this radio's antenna switch, "
                         "stored with its setup and sent with Save.");
    for (QWidget* w : std::initializer_list<QWidget*>{edCIV, cbPolling, cbTimeout, cbAutoBandChange,
                                                      cbMacroMode, cbAuxRS232, seSwitch})
        if (w->accessibleDescription().isEmpty())
            w->setAccessibleDescription(w->toolTip());

    auto* options = new QGridLayout(GroupBox3);
    options->setContentsMargins(6, 4, 6, 4);
    options->setVerticalSpacing(2);
    int row = 0;
    for (QCheckBox* flag : {cbPolling, cbTimeout, cbAutoBandChange, cbMacroMode})
        options->addWidget(flag, row++, 0, 1, 2);
    auto* aux = new QHBoxLayout;
    aux->setSpacing(3);
    aux->addWidget(BuddyLabel("&Aux", cbAuxRS232, GroupBox3));
    aux->addWidget(BuddyLabel("RS-232", cbAuxRS232, GroupBox3));
    options->addLayout(aux, row, 0);
    options->addWidget(cbAuxRS232, row++, 1);
    options->addWidget(BuddyLabel("&Switch address", seSwitch, GroupBox3), row, 0);
    options->addWidget(seSwitch, row++, 1);
    options->setRowStretch(row, 1);

    btnRadioDefaults = PageButton("btnRadioDefaults", "Set to Defaults",
                                  QStyle::SP_DialogIgnoreButton, QStyle::SP_DialogResetButton, g);
    btnRadioSave = PageButton("btnRadioSave", "Save", QStyle::SP_DialogYesButton,
                              QStyle::SP_DialogApplyButton, g);
    btnRadioLoad = PageButton("btnLoadRelays", "Load", QStyle::SP_DialogRetryButton,
                              QStyle::SP_BrowserReload, g);
    setDefaultsButton(btnRadioDefaults);
    connect(btnRadioDefaults, &QPushButton::clicked, this, &RadioPage::btnRadioDefaultsClick);
    connect(btnRadioSave, &QPushButton::clicked, this, &RadioPage::btnRadioSaveClick);
    connect(btnRadioLoad, &QPushButton::clicked, this, &RadioPage::btnRadioLoadClick);
    // The choice of radio is the link's address; typed text counts too (it gives -1).
    connect(cbRadioNumber, &QComboBox::currentIndexChanged, this,
            [this] { station_.setRadioIndex(RadioIndex()); });
    connect(cbRadioNumber, &QComboBox::editTextChanged, this,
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

    auto* layout = new QVBoxLayout(g);
    layout->setContentsMargins(6, 2, 6, 6);
    layout->setSpacing(4);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(GroupBox4, 1);
    boxes->addWidget(GroupBox3, 1);
    layout->addLayout(boxes, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRadioDefaults);
    buttons->addStretch(1);
    buttons->addWidget(btnRadioSave);
    buttons->addWidget(btnRadioLoad);
    layout->addLayout(buttons);

    setTabOrder(cbRadioNumber, cbRadioType);
    setTabOrder(cbRadioType, edCIV);
    setTabOrder(edCIV, cbBaudRate);
    setTabOrder(cbBaudRate, cbPolling);
    setTabOrder(cbPolling, cbTimeout);
    setTabOrder(cbTimeout, cbAutoBandChange);
    setTabOrder(cbAutoBandChange, cbMacroMode);
    setTabOrder(cbMacroMode, cbAuxRS232);
    setTabOrder(cbAuxRS232, seSwitch);
    setTabOrder(seSwitch, btnRadioDefaults);
    setTabOrder(btnRadioDefaults, btnRadioSave);
    setTabOrder(btnRadioSave, btnRadioLoad);
}

int RadioPage::RadioIndex() const {
    return ChoiceIndex(cbRadioNumber);
}

void RadioPage::btnRadioLoadClick() {
    // Empty until the controller answers, so a CI-V address never shows for the wrong radio.
    edCIV->clear();
    station_.load(BackupSection::RadioSetup);
}

void RadioPage::btnRadioSaveClick() {
    RadioSetup s;
    s.type = ChoiceIndex(cbRadioType);
    if (s.type == kRadioTypeIcom) {
        // Two characters or nothing: non-ASCII text never has two bytes and fails too.
        const QString text = edCIV->text();
        const auto civ = text.size() == 2 ? ParseCivAddress(text.toStdString()) : std::nullopt;
        if (!civ) {
            dialogs().ShowErrorBox(kCivError);
            return;
        }
        s.civ = *civ;
    } else {
        edCIV->setText("00");
        s.civ = 0;
    }
    s.baud = ChoiceIndex(cbBaudRate);
    s.flags = {cbPolling->isChecked(), cbTimeout->isChecked(), cbAutoBandChange->isChecked(),
               cbMacroMode->isChecked()};
    s.aux = ChoiceIndex(cbAuxRS232);
    s.switchAddress = seSwitch->value();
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
        ChooseEntry(cbRadioType, *u->type);
    if (u->baud)
        ChooseEntry(cbBaudRate, *u->baud);
    // Judged by the type now shown, so an unknown type byte keeps the former type's rule.
    if (ChoiceIndex(cbRadioType) == kRadioTypeIcom)
        edCIV->setText(ToQString(CivText(u->civ)));
    else
        edCIV->clear();
    cbPolling->setChecked(u->flags[0]);
    cbTimeout->setChecked(u->flags[1]);
    cbAutoBandChange->setChecked(u->flags[2]);
    cbMacroMode->setChecked(u->flags[3]);
    if (u->aux)
        ChooseEntry(cbAuxRS232, *u->aux);
    if (u->switchAddress)
        seSwitch->setValue(*u->switchAddress);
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
        edCIV->setText(digits);
}
