/*
 * A configuration page of eight read-only name edits, one per antenna, that open the name dialog
 * on a click, Enter or Space caught by eventFilter. A renamed entry is fitted to the controller's
 * size, shown at once, put into a copy of proposed() and saved as the single item n-1 of the
 * antenna-name section. Model changes come back through follow() into NameChanged, which redraws
 * either one edit or, for reads, defaults and whole-section changes, all known names through
 * ShowNames. Choosing another radio also redraws all names.
 */
#include "NamesPage.h"

#include "AntennaCodec.h"
#include "Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>

using namespace tq6;

namespace {
// Dynamic property holding the antenna number (1 to 8); its presence is what marks an object as a
// name edit in eventFilter.
const char* const kAntennaProperty = "antenna";

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        QStyle::StandardPixmap glyph) {
    // The icon comes from the parent's style, so it follows the platform theme.
    auto* b = new QPushButton(parent->style()->standardIcon(glyph), caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}

QByteArray toByteArray(const std::string& s) {
    // The explicit length keeps bytes after an embedded NUL, which a C-string conversion would cut
    // off.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

NamesPage::NamesPage(Station& station, DialogsProvider dialogs, QWidget* parent)
    : ConfigPage(station, std::move(dialogs), "shAntennas", "gbNames", "Antenna/Macro Names",
                 parent) {
    auto* outer = makeGroupLayout();

    // Antennas 1 to 4 on the left, 5 to 8 on the right.
    auto* grid = makeTwoColumnGrid(6);
    for (int n = 1; n <= kAntennaCount; ++n) {
        auto* edit = new QLineEdit(group());
        edit->setObjectName(QStringLiteral("edAntName%1").arg(n));
        edit->setProperty(kAntennaProperty, n);
        edit->setReadOnly(true);
        edit->setMaxLength(static_cast<int>(kAntennaNameBytes));
        edit->setAlignment(Qt::AlignCenter);
        // Read-only, yet reachable with Tab: Enter or Space opens the name dialog.
        edit->setFocusPolicy(Qt::StrongFocus);
        // With no context menu the read-only field offers no copy or select menu; the dialog is
        // the only way in.
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->setAccessibleName(QStringLiteral("Antenna %1 name").arg(n));
        edit->setAccessibleDescription("Press Enter or Space, or click, to rename");
        edit->setToolTip("Click to rename");
        edit->installEventFilter(this);
        auto* label = new QLabel(QStringLiteral("%1:").arg(n), group());
        label->setObjectName(QStringLiteral("lblAntName%1").arg(n));
        label->setBuddy(edit);
        // Screen readers name a field by its label, and "1:" says little: the label carries
        // the field's full name.
        label->setAccessibleName(edit->accessibleName());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Both arrays are indexed by antenna number, leaving index 0 unused.
        NameEdits[static_cast<std::size_t>(n)] = edit;
        NameLabels[static_cast<std::size_t>(n)] = label;
        // Example: antenna 6 gives row 1 and column 3 for its label, column 4 for its edit;
        // antenna 3 goes to row 2, column 0.
        const int row = (n - 1) % 4;
        const int col = n <= 4 ? 0 : 3;
        grid->addWidget(label, row, col);
        grid->addWidget(edit, row, col + 1);
    }
    outer->addLayout(grid);
    outer->addStretch(1);

    btnDefaultNames =
        makeButton(group(), "BitBtn3", "Set Default Names", QStyle::SP_DialogIgnoreButton);
    btnLoadNames = makeButton(group(), "btnLoadNames", "Load Names", QStyle::SP_DialogRetryButton);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefaultNames);
    buttons->addStretch(1);
    buttons->addWidget(btnLoadNames);
    outer->addLayout(buttons);

    setDefaultsButton(btnDefaultNames);
    connect(btnDefaultNames, &QPushButton::clicked, this, &NamesPage::btnDefaultNamesClick);
    connect(btnLoadNames, &QPushButton::clicked, this, &NamesPage::btnLoadNamesClick);

    // Per-item changes go to NameChanged; the second callback only logs a reset to defaults.
    follow(
        BackupSection::AntennaNames,
        [this](int item, ChangeCause cause) { NameChanged(item, cause); },
        [this](int, ChangeCause cause) {
            if (cause == ChangeCause::Defaults)
                log("Antenna names set to defaults");
        });
    // Switching radios redisplays that radio's names.
    connect(&station_, &Station::radioChosen, this, &NamesPage::ShowNames);
}

bool NamesPage::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Any other watched object, and every other event, falls through to ConfigPage.
    if (edit && edit->property(kAntennaProperty).isValid()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* me = static_cast<QMouseEvent*>(event);
            // Only a left release inside the edit opens the dialog, so pressing and then dragging
            // away does nothing; the event is consumed.
            if (me->button() == Qt::LeftButton && edit->rect().contains(me->position().toPoint())) {
                edAntName1Click(edit);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const auto* ke = static_cast<QKeyEvent*>(event);
            const int key = ke->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
                !ke->isAutoRepeat()) {
                edAntName1Click(edit);
                return true;
            }
        }
    }
    return ConfigPage::eventFilter(watched, event);
}

void NamesPage::btnLoadNamesClick() {
    station_.load(BackupSection::AntennaNames);
}

void NamesPage::btnDefaultNamesClick() {
    if (dialogs().AskConfirmation("Reset antenna names to factory defaults?"))
        station_.restoreDefaults(BackupSection::AntennaNames);
}

void NamesPage::edAntName1Click(QLineEdit* edit) {
    const int n = edit->property(kAntennaProperty).toInt();
    const DialogAnswer answer = dialogs().AskAntennaName(n, edit->text());
    // A cancelled dialog leaves the edit and the model untouched.
    if (!answer.accepted)
        return;
    // The controller stores ten bytes; a longer name is cut at a character boundary here so the
    // edit shows exactly what is sent.
    const std::string name = FitAntennaName(answer.text.toUtf8().toStdString());
    edit->setText(QString::fromUtf8(toByteArray(name)));
    // Only this antenna's name is replaced in the copy, and the save names its item index counted
    // from 0.
    RadioBackup edited = proposed();
    edited.antennaNames[static_cast<std::size_t>(n - 1)] = name;
    station_.save(BackupSection::AntennaNames, edited, n - 1);
}

void NamesPage::NameChanged(int item, ChangeCause cause) {
    // A negative item, a read or a reset redraws every known name instead of one.
    if (item < 0 || cause == ChangeCause::Read || cause == ChangeCause::Defaults) {
        ShowNames();
        return;
    }
    const RadioBackup* radio = shown();
    // Nothing shows without a chosen radio, and an item past the eighth antenna is ignored.
    if (!radio || item >= kAntennaCount)
        return;
    const int n = item + 1;
    // The controller stores any bytes; the page shows them as clean text (control characters
    // as their pictures), never raw.
    NameEdits[static_cast<std::size_t>(n)]->setText(
        QString::fromUtf8(toByteArray(ReadableName(radio->antennaNames[std::size_t(item)]))));
    // A write logs "updated" and then "rcvd"; other causes log only "rcvd", e.g. item 2 logs
    // "Antenna name #3 rcvd".
    if (cause == ChangeCause::Written)
        log(QStringLiteral("Antenna name #%1 updated").arg(n));
    log(QStringLiteral("Antenna name #%1 rcvd").arg(n));
}

void NamesPage::ShowNames() {
    const RadioBackup* radio = shown();
    if (!radio)
        return;
    // Names the controller has not reported keep whatever text their edits already show.
    for (int n = 1; n <= kAntennaCount; ++n)
        if (known(BackupSection::AntennaNames, n - 1))
            NameEdits[static_cast<std::size_t>(n)]->setText(QString::fromUtf8(
                toByteArray(ReadableName(radio->antennaNames[std::size_t(n - 1)]))));
}
