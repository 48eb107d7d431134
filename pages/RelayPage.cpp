#include "RelayPage.h"

#include "Dialogs.h"
#include "IniFile.h"
#include "MessageCodes.h"
#include "RelayCodec.h"
#include "Tables.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

using namespace tq6;

namespace {

bool isToggleKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
           key == Qt::Key_Select;
}

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// ---------------------------------------------------------------- RelayPanel

RelayPanel::RelayPanel(int relay, QWidget* parent)
    : QAbstractButton(parent), relay_(relay), colour_(RelayPage::kClear) {
    setObjectName(QStringLiteral("btnRelay%1").arg(relay));
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    setToolTip(QStringLiteral("Click to set or clear; hold the button a second, or press F2, "
                              "to rename"));
    setCaption(QString::number(relay));
}

void RelayPanel::setColour(const QColor& colour) {
    colour_ = colour;
    describe();
    update();
}

void RelayPanel::setCaption(const QString& caption) {
    // The caption lives in the accessible name and is painted by hand rather than kept as the
    // button text: an '&' in a name the operator typed must not become a keyboard shortcut.
    caption_ = caption;
    describe();
    update();
}

void RelayPanel::describe() {
    const QString number = QString::number(relay_);
    setAccessibleName(caption_ == number || caption_.isEmpty()
                          ? QStringLiteral("Relay %1").arg(relay_)
                          : QStringLiteral("Relay %1: %2").arg(number, caption_));
    setAccessibleDescription(colour_ == RelayPage::kClear ? QStringLiteral("clear")
                                                          : QStringLiteral("set"));
}

QSize RelayPanel::sizeHint() const {
    return {52, 34};
}

QSize RelayPanel::minimumSizeHint() const {
    return {36, 24};
}

void RelayPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Button, colour_);
    qDrawShadePanel(&p, rect(), pal, isDown(), 2, nullptr);
    p.fillRect(rect().adjusted(2, 2, -2, -2), colour_);
    p.setPen(Qt::black);
    const QRect textArea = rect().adjusted(3, 2, -3, -2);
    p.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(caption_, Qt::ElideRight, textArea.width()));
    if (hasFocus()) {
        QStyleOptionFocusRect o;
        o.initFrom(this);
        o.rect = rect().adjusted(4, 4, -4, -4);
        o.backgroundColor = colour_;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
    }
}

void RelayPanel::mousePressEvent(QMouseEvent* event) {
    if (onMouseDown)
        onMouseDown();
    mouseClick_ = true;
    QAbstractButton::mousePressEvent(event);
}

void RelayPanel::mouseReleaseEvent(QMouseEvent* event) {
    // The click, if any, is emitted inside the base class's release.
    QAbstractButton::mouseReleaseEvent(event);
    mouseClick_ = false;
}

void RelayPanel::keyPressEvent(QKeyEvent* event) {
    if (isToggleKey(event->key()) && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat() && onToggleKey)
            onToggleKey();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        if (onRenameKey)
            onRenameKey();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RelayPanel::keyReleaseEvent(QKeyEvent* event) {
    if (isToggleKey(event->key()) || event->key() == Qt::Key_F2) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

bool RelayPanel::event(QEvent* event) {
    // Enter on a focused panel toggles it; it must not reach the page's Save.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (isToggleKey(key) || key == Qt::Key_F2) {
            event->accept();
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void RelayPanel::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* rename = menu.addAction(QStringLiteral("Rename relay %1...").arg(relay_));
    if (menu.exec(event->globalPos()) == rename && onRenameKey)
        onRenameKey();
}

// ---------------------------------------------------------------- BandList

QItemSelectionModel::SelectionFlags BandList::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const {
    // A band is always chosen: a click beside the items or a Ctrl+click on the chosen one
    // would leave the page without a current band.
    const auto flags = QListWidget::selectionCommand(index, event);
    if (!index.isValid() || flags.testFlag(QItemSelectionModel::Deselect) ||
        flags.testFlag(QItemSelectionModel::Toggle))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

void BandList::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QListWidget::mousePressEvent(event);
}

void BandList::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    const bool click = pressed_ && event->button() == Qt::LeftButton;
    pressed_ = false;
    if (click && indexAt(event->position().toPoint()).isValid() && onChosen)
        onChosen();
}

void BandList::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && onChosen)
        onChosen();
}

// ---------------------------------------------------------------- RelayPage

RelayPage::RelayPage(Station& station, DialogsProvider dialogs, const SettingsFile& settings,
                     QWidget* parent)
    : ConfigPage(station, std::move(dialogs), "shRelays", "gbRelays", "KZ-7 Relay Configuration",
                 parent),
      settings_(settings) {
    auto* row = new QHBoxLayout(group());
    row->setContentsMargins(6, 4, 6, 6);
    row->setSpacing(6);

    GroupBox8 = new QGroupBox(QStringLiteral("Band"), group());
    GroupBox8->setObjectName("GroupBox8");
    // Without a name of its own, Qt names a widget inside a group box after that box's title:
    // this box would be announced as "KZ-7 Relay Configuration".
    GroupBox8->setAccessibleName(GroupBox8->title());
    auto* bandBox = new QVBoxLayout(GroupBox8);
    bandBox->setContentsMargins(4, 2, 4, 4);
    lbBand = new BandList(GroupBox8);
    lbBand->setObjectName("lbBand");
    lbBand->setAccessibleName(QStringLiteral("Band"));
    lbBand->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int band = 1; band <= kBandCount; ++band)
        lbBand->addItem(BandMetresText(band));
    lbBand->setCurrentRow(0);
    lbBand->setFixedWidth(58);
    lbBand->onChosen = [this] { lbBandClick(); };
    bandBox->addWidget(lbBand);
    row->addWidget(GroupBox8);

    GroupBox9 = new QGroupBox(QStringLiteral("Relays"), group());
    GroupBox9->setObjectName("GroupBox9");
    GroupBox9->setAccessibleName(GroupBox9->title()); // as GroupBox8
    auto* grid = new QGridLayout(GroupBox9);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setSpacing(4);
    for (int r = 1; r <= kRelayCount; ++r) {
        auto* p = new RelayPanel(r, GroupBox9);
        p->onMouseDown = [this] { btnRelay1MouseDown(); };
        connect(p, &QAbstractButton::clicked, this, [this, r] { btnRelay1Change(r); });
        p->onToggleKey = [this, r] {
            if (!RelayRepainting)
                toggleRelay(r);
        };
        p->onRenameKey = [this, r] { renameRelay(r); };
        // Four columns of four: 1 to 4 down the first column, 5 to 8 down the second ...
        grid->addWidget(p, (r - 1) % 4, (r - 1) / 4);
        RelayPanels[static_cast<std::size_t>(r - 1)] = p;
    }
    row->addWidget(GroupBox9, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    btnRelayDefaults = new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton),
                                       QStringLiteral("Set to Defaults"), group());
    btnRelayDefaults->setObjectName("btnAntennaDefaults1");
    btnRelaySave = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                   QStringLiteral("Save"), group());
    btnRelaySave->setObjectName("btnRelaySave");
    QPalette savePal = btnRelaySave->palette();
    savePal.setColor(QPalette::Button, QColor(0x80, 0x80, 0x80)); // clGray
    btnRelaySave->setPalette(savePal);
    // Drawn as the default button; Enter anywhere on the page (or in the window while the page
    // is shown) presses it, see keyPressEvent.
    btnRelaySave->setDefault(true);
    btnRelayLoad = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                                   QStringLiteral("Load"), group());
    btnRelayLoad->setObjectName("btnAntennaLoad1");
    for (QPushButton* b : {btnRelayDefaults, btnRelaySave, btnRelayLoad}) {
        b->setAccessibleName(b->text());
        // A focused button answers Enter itself, as buttons in a dialog do.
        b->setAutoDefault(true);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    row->addLayout(buttons);

    setDefaultsButton(btnRelayDefaults);
    connect(btnRelayDefaults, &QPushButton::clicked, this, &RelayPage::btnRelayDefaultsClick);
    connect(btnRelaySave, &QPushButton::clicked, this, &RelayPage::btnRelaySaveClick);
    connect(btnRelayLoad, &QPushButton::clicked, this, &RelayPage::btnLoadRelaysClick);

    follow(
        BackupSection::Relays, [this](int item, ChangeCause cause) { PatternChanged(item, cause); },
        [this](int, ChangeCause cause) {
            if (cause == ChangeCause::Defaults)
                log("Relay assignments set to defaults");
        });
    connect(&station_, &Station::radioChosen, this, &RelayPage::ShowPatterns);
    // The link's 50 ms tick counts the press countdown down.
    station_.link().addTickHook([self = QPointer<RelayPage>(this)] {
        if (self)
            self->TickPressCountdown();
    });
}

void RelayPage::PressSave() {
    btnRelaySave->click();
}

void RelayPage::keyPressEvent(QKeyEvent* event) {
    // Enter that no control on the page took for itself (the band list, a label) presses Save,
    // the window's default button.
    if (isEnter(event->key()) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        btnRelaySave->click();
        event->accept();
        return;
    }
    ConfigPage::keyPressEvent(event);
}

void RelayPage::showEvent(QShowEvent* event) {
    ConfigPage::showEvent(event);
    if (QWidget* w = window(); w != this && w != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        w->installEventFilter(this);
        watchedWindow_ = w;
    }
}

bool RelayPage::eventFilter(QObject* watched, QEvent* event) {
    // What reaches the window itself is what no control took; the page hidden behind another
    // tab, or locked, saves nothing.
    if (watched == watchedWindow_ && event->type() == QEvent::KeyPress &&
        isEnter(static_cast<QKeyEvent*>(event)->key()) && isVisible() && isEnabled()) {
        PressSave();
        return true;
    }
    return ConfigPage::eventFilter(watched, event);
}

void RelayPage::btnLoadRelaysClick() {
    station_.loadItem(BackupSection::Relays, CurrentRelayBand - 1);
}

void RelayPage::btnRelaySaveClick() {
    RadioBackup edited = proposed();
    edited.relayPatterns[static_cast<std::size_t>(CurrentRelayBand - 1)] =
        pattern(CurrentRelayBand);
    station_.save(BackupSection::Relays, edited, CurrentRelayBand - 1);
    RelayConfigChanged = false;
}

void RelayPage::btnRelayDefaultsClick() {
    if (dialogs().AskConfirmation(QStringLiteral("Reset relay configuration to factory defaults?")))
        station_.restoreDefaults(BackupSection::Relays);
}

void RelayPage::lbBandClick() {
    const auto selected = lbBand->selectedItems();
    if (selected.isEmpty())
        return; // the list keeps a band chosen; nothing to act on otherwise
    if (RelayConfigChanged) {
        if (dialogs().AskConfirmation("Relay configuration for " + BandName(CurrentRelayBand) +
                                      " has changed. Save changes?"))
            btnRelaySaveClick();
        // Either way the band being left is read back, so its copy matches the controller.
        btnLoadRelaysClick();
    }
    // The list may have moved on while the question was open; take its choice as it is now.
    const auto now = lbBand->selectedItems();
    CurrentRelayBand = lbBand->row(now.isEmpty() ? selected.first() : now.first()) + 1;
    btnLoadRelaysClick();
}

void RelayPage::btnRelay1MouseDown() {
    RelayPressTicks = kLongPressTicks;
}

void RelayPage::btnRelay1Change(int relay) {
    if (RelayRepainting)
        return;
    // An assistive tool's "press" toggles, as Space does; renaming stays on F2 and the
    // context menu. Only the mouse is timed for a long press.
    if (!panel(relay)->clickedByMouse()) {
        toggleRelay(relay);
        return;
    }
    if (RelayPressTicks != 0)
        toggleRelay(relay);
    else
        renameRelay(relay);
}

void RelayPage::toggleRelay(int relay) {
    RelayConfigChanged = true;
    std::uint16_t& p = pattern(CurrentRelayBand);
    p ^= RelayBit(relay);
    panel(relay)->setColour((p & RelayBit(relay)) ? kToggledSet : kClear);
}

void RelayPage::renameRelay(int relay) {
    RelayPanel* p = panel(relay);
    const DialogAnswer answer =
        dialogs().AskText("Name for relay " + QString::number(relay), p->caption());
    if (!answer.accepted)
        return;
    p->setCaption(answer.text);
    const QString section = "Radio-" + QString::number(station_.radioIndex() + 1);
    const QString key = "Relay-" + QString::number(relay);
    if (const auto reason = settings_.write(section, key, answer.text))
        dialogs().ReportError(
            QStringLiteral("The name of relay %1 could not be saved in the settings "
                           "file \"%2\": %3. The panel shows the new name until "
                           "the program ends.")
                .arg(relay)
                .arg(settings_.path, *reason));
}

void RelayPage::PatternChanged(int item, ChangeCause cause) {
    const RadioBackup* radio = shown();
    if (!radio)
        return;
    if (item < 0 || item >= kBandCount) {
        ShowPatterns();
        return;
    }
    const int band = item + 1;
    pattern(band) = radio->relayPatterns[static_cast<std::size_t>(item)];
    if (cause == ChangeCause::Reported)
        log("Relay data for " + BandName(band) + " received");
    else if (cause == ChangeCause::Written)
        log("Relay data for " + BandName(band) + " updated");
    RelayConfigChanged = false;
    RelayRepainting = true;
    PaintRelayPanels();
    RelayRepainting = false;
}

void RelayPage::ShowPatterns() {
    const RadioBackup* radio = shown();
    if (!radio)
        return;
    for (int band = 1; band <= kBandCount; ++band) {
        // Toggles not yet saved stay on the band being worked on.
        if (band == CurrentRelayBand && RelayConfigChanged)
            continue;
        if (known(BackupSection::Relays, band - 1))
            pattern(band) = radio->relayPatterns[static_cast<std::size_t>(band - 1)];
    }
    if (RelayConfigChanged)
        return;
    RelayRepainting = true;
    PaintRelayPanels();
    RelayRepainting = false;
}

void RelayPage::PaintRelayPanels() {
    const auto selected = lbBand->selectedItems();
    if (selected.isEmpty())
        return;
    const std::uint16_t shown = pattern(lbBand->row(selected.first()) + 1);
    for (int r = 1; r <= kRelayCount; ++r)
        panel(r)->setColour((shown & RelayBit(r)) ? kDeviceSet : kClear);
}
