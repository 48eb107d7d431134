/*
 * Shows the upper frequency limit of each band in read-only fields and changes a limit only
 * through the station model. A click, Enter or Space on a field opens a dialog; the typed text is
 * parsed, and an accepted value goes into a copy of the proposed backup that is saved for that one
 * band. The field is redrawn only when the model reports the change back through LimitChanged,
 * which follow registers for the band-limits section. Choosing another radio calls ShowLimits,
 * which refills the fields whose limits are known. Load asks for all the limits, and Defaults
 * restores them after a confirmation.
 */
#include "SegmentsPage.h"

#include "Dialogs.h"
#include "MessageCodes.h"
#include "SegmentCodec.h"
#include "Tables.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>

using namespace tq6;

namespace {

// Captions of the fields' labels, and the field names, in band order.

bool isOpenKey(int key) {
    // These keys open the field's dialog rather than editing its text.
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
           key == Qt::Key_Select;
}

} // namespace

// ---------------------------------------------------------------- SegmentField

SegmentField::SegmentField(int band, QWidget* parent) : QLineEdit(parent), band_(band) {
    setObjectName("ed" + BandMetresText(band));
    // Read-only keeps the text equal to the model's value; a new limit is entered only through the
    // dialog.
    setReadOnly(true);
    setAlignment(Qt::AlignCenter);
    setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
    setAccessibleName(QStringLiteral("Upper limit for %1 in kHz").arg(BandName(band)));
    setAccessibleDescription(QStringLiteral("Click, Enter or Space to enter a new limit"));
    setToolTip(QStringLiteral("Click to enter the upper limit for %1").arg(BandName(band)));
}

// Only a left press is remembered, so a release can be matched to a press that began on this
// field.
void SegmentField::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLineEdit::mousePressEvent(event);
}

void SegmentField::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // A click needs a left press and a left release inside the field; a release after dragging out
    // of the field opens nothing.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && onOpen)
        onOpen();
}

void SegmentField::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is masked so keypad Enter counts; with any other modifier the key goes
    // to the line edit as usual.
    if (isOpenKey(event->key()) && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
        // An auto-repeated key is still accepted but opens nothing, so holding the key down opens
        // the dialog once.
        if (!event->isAutoRepeat() && onOpen)
            onOpen();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Accepting the shortcut override makes these keys arrive at keyPressEvent instead of triggering a
// default button or a shortcut.
bool SegmentField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride &&
        isOpenKey(static_cast<QKeyEvent*>(event)->key())) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

// ---------------------------------------------------------------- SegmentsPage

SegmentsPage::SegmentsPage(Station& station, DialogsProvider dialogs, QWidget* parent)
    : ConfigPage(station, std::move(dialogs), "TabSheet2", "gbSegments", "Band Segments", parent) {
    auto* box = new QVBoxLayout(group());
    box->setContentsMargins(8, 4, 8, 8);
    box->setSpacing(4);
    Label32 = new QLabel(QStringLiteral("Upper frequency limit for each band (KHz)"), group());
    Label32->setObjectName("Label32");
    Label33 =
        new QLabel(QStringLiteral("Lower limit  is upper limit of the next lower band"), group());
    Label33->setObjectName("Label33");
    for (QLabel* l : {Label32, Label33}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
        box->addWidget(l);
    }

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    for (int band = 1; band <= kBandCount; ++band) {
        auto* field = new SegmentField(band, group());
        field->setFixedWidth(70);
        field->onOpen = [this, band] { ed160Click(band); };
        auto* label = new QLabel(BandMetresText(band) + ':', group());
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(field);
        // Screen readers name a field by its label, and "160:" says little: the label carries
        // the field's full name.
        label->setAccessibleName(field->accessibleName());
        // Three columns of four: 160 to 60 down the first, 40 to 17 the second, 15 to 6 the third.
        const int row = (band - 1) % 4;
        // Band 5 gives row 0 and column 4 / 4 * 2 = 2, so its label goes in column 2 and its field
        // in column 3; band 12 gives row 3, column 4.
        const int column = (band - 1) / 4 * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1);
        SegmentEdits[static_cast<std::size_t>(band - 1)] = field;
    }
    // Only the label columns stretch, so extra width goes beside the labels while each field keeps
    // its fixed width of 70.
    for (int c : {0, 2, 4})
        grid->setColumnStretch(c, 1);
    box->addLayout(grid);
    box->addStretch(1);

    auto* buttons = new QHBoxLayout;
    btnDefaultSegments = new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton),
                                         QStringLiteral("Set to Defaults"), this);
    btnDefaultSegments->setObjectName("btnDefaultSegments");
    btnLoadSegments = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                                      QStringLiteral("Load"), this);
    btnLoadSegments->setObjectName("btnLoadSegments");
    buttons->addStretch(1);
    for (QPushButton* b : {btnDefaultSegments, btnLoadSegments}) {
        b->setAccessibleName(b->text());
        b->setAutoDefault(true); // a focused button answers Enter
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    // The buttons sit below the group box, on the tab sheet itself.
    static_cast<QBoxLayout*>(layout())->addLayout(buttons);

    setDefaultsButton(btnDefaultSegments);
    connect(btnDefaultSegments, &QPushButton::clicked, this,
            &SegmentsPage::btnDefaultSegmentsClick);
    connect(btnLoadSegments, &QPushButton::clicked, this, &SegmentsPage::btnLoadSegmentsClick);

    follow(BackupSection::BandLimits,
           [this](int item, ChangeCause cause) { LimitChanged(item, cause); });
    connect(&station_, &Station::radioChosen, this, &SegmentsPage::ShowLimits);
}

void SegmentsPage::btnLoadSegmentsClick() {
    station_.load(BackupSection::BandLimits);
}

void SegmentsPage::btnDefaultSegmentsClick() {
    if (dialogs().AskConfirmation(QStringLiteral("Reset segment limits factory defaults?")))
        station_.restoreDefaults(BackupSection::BandLimits);
}

// The dialog starts from the field's current text; a cancelled dialog changes and sends nothing.
void SegmentsPage::ed160Click(int band) {
    const SegmentField* field = SegmentEdits[static_cast<std::size_t>(band - 1)];
    const DialogAnswer answer = dialogs().AskSegmentLimit(BandName(band), field->text());
    if (!answer.accepted)
        return;
    const SegmentEntry entry = ParseSegmentEntry(answer.text.toStdString());
    // Each verdict ends the handler: the two errors are reported and nothing is saved, and only Ok
    // sends.
    switch (entry.verdict) {
    case SegmentEntry::NotAnInteger:
        dialogs().ReportError('"' + answer.text + "\" is an invalid integer");
        return;
    case SegmentEntry::OutOfRange:
        dialogs().ReportError(
            '"' + answer.text +
            "\" is out of range: a band limit is 0 to 65535 kHz. Nothing was sent.");
        return;
    case SegmentEntry::Ok: {
        // The field changes only when the controller confirms the new limit.
        RadioBackup edited = proposed();
        // Only this band's entry differs from the proposed backup, and the item index band - 1
        // tells the station which limit to write.
        edited.bandLimitsKHz[static_cast<std::size_t>(band - 1)] = entry.limitKHz;
        station_.save(BackupSection::BandLimits, edited, band - 1);
        return;
    }
    }
}

void SegmentsPage::LimitChanged(int item, ChangeCause cause) {
    const RadioBackup* radio = shown();
    if (!radio)
        return;
    // An item outside 0 to 11, such as -1 for all bands, refreshes every known field instead of
    // one.
    if (item < 0 || item >= kBandCount) {
        ShowLimits();
        return;
    }
    const int band = item + 1;
    SegmentEdits[static_cast<std::size_t>(item)]->setText(
        QString::number(radio->bandLimitsKHz[static_cast<std::size_t>(item)]));
    // A change with any other cause, such as a defaults restore, updates the field without a log
    // line.
    if (cause == ChangeCause::Reported)
        log("Upper limit for " + BandName(band) + " received");
    else if (cause == ChangeCause::Written)
        log("Upper limit for " + BandName(band) + " updated");
}

void SegmentsPage::ShowLimits() {
    const RadioBackup* radio = shown();
    if (!radio)
        return;
    // Fields whose limit is not yet known keep the text they already show.
    for (int item = 0; item < kBandCount; ++item)
        if (known(BackupSection::BandLimits, item))
            SegmentEdits[static_cast<std::size_t>(item)]->setText(
                QString::number(radio->bandLimitsKHz[static_cast<std::size_t>(item)]));
}
