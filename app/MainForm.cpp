/*
 * Builds the main window and ties the station, its link and firmware update to the views. The
 * constructor creates the station, then buildWindow lays out the widgets, the pages, the log, the
 * menus and the status bar. FormCreate then resolves the settings file, adds the remembered
 * network ports, paints the colours and connects the uploader, the upload lock and the link's
 * signals. Interrupt stops a backup, restore or firmware update in flight at its next safe point,
 * or quits at once when idle. Closing the window is refused while the upload lock or an unsaved
 * document says no.
 */
#include "MainForm.h"

#include "Cli.h"
#include "DeviceLink.h"
#include "Dialogs.h"
#include "DocumentActions.h"
#include "FirmwareUpdate.h"
#include "HelpMenu.h"
#include "IniFile.h"
#include "MessageLog.h"
#include "ModalDialogs.h"
#include "NetworkAddress.h"
#include "PortList.h"
#include "Settings.h"
#include "Station.h"
#include "StationFileActions.h"
#include "StationPages.h"
#include "UploadLock.h"
#include "Uploader.h"
#include "ui_MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

using namespace tq6;

namespace {
const QColor kWindowColour(0x8B, 0x45, 0x13);
const QColor kGroupColour(0xFF, 0xE4, 0xB5);
// The message log's width in the design; the window widens by what the log gained.
constexpr int kDesignedLogWidth = 180;

// Without autoFillBackground a child widget does not paint its palette's Window colour, and the
// parent shows through.
void paintBackground(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
} // namespace

// Members are initialised in their declared order: options_ comes before station_, and station_
// before link_ and firmwareUpdate_, which are taken from it.
TfmMain::TfmMain(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)),
      station_(new Station({options_.enumeratePorts, options_.extraPorts}, this)),
      link_(&station_->link()), firmwareUpdate_(&station_->firmware()),
      ui_(std::make_unique<Ui::MainForm>()) {
    setObjectName("fmMain");
    // Set before any port is listed; the list is first filled on the first show.
    link_->setByIdFolder(options_.byIdFolder);
    // What the pages show first comes once a controller answers.
    station_->loadPagesOnLinkUp();
    // FormCreate uses the log, the pages and the widgets that buildWindow creates, so it must run
    // second.
    buildWindow();
    FormCreate();
}

TfmMain::~TfmMain() = default;

void TfmMain::buildWindow() {
    ui_->setupUi(this);
    setWindowTitle(kWindowCaption);
    // With no maximise button and the fixed size set below, the window cannot be resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    QFont ledFont = ui_->ledComm->font();
    ledFont.setPixelSize(11);
    ui_->ledComm->setFont(ledFont);
    paintBackground(ui_->ledComm, Qt::red);
    ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    // The callback reads StatusPanel when it runs; that label is created further down this method.
    portList_ =
        new PortList(*ui_->CommListBox, *ui_->lblComm, *link_, [this] { StatusPanel->clear(); });

    pages_ = new StationPages(
        *ui_->PageControl1, *station_, [this]() -> Dialogs& { return dialogs(); }, settings_);
    // After the pages, so that Tab reaches the log after them.
    log_ = new MessageLog([this]() -> Dialogs& { return dialogs(); }, options_.logSink,
                          ui_->clientArea);
    ui_->row->addWidget(log_);
    // The menus use log_ and pages_, so they are built after both exist.
    buildMenus();

    statusBar()->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(false);
    StatusPanel = new QLabel(statusBar());
    StatusPanel->setObjectName("StatusPanel");
    StatusPanel->setAlignment(Qt::AlignCenter);
    StatusPanel->setTextFormat(Qt::PlainText); // the version text comes from the device
    // The name is the firmware version shown; a fixed name would hide it from screen readers.
    StatusPanel->setAccessibleDescription("Status");
    // Stretch 1 gives the panel the free width of the bar; the document's label is added after it.
    statusBar()->addWidget(StatusPanel, 1);

    // The client area as designed, below the menu bar, widened by what the log gained.
    setFixedSize(862 + MessageLog::kWidth - kDesignedLogWidth,
                 327 + menuBar()->sizeHint().height());
}

// The file actions come first because their Backup, Compare and Restore entries lead the File
// menu. The document actions come last but insert their entries before the menu's first one, so
// they end up at the top.
void TfmMain::buildMenus() {
    // File: the whole configuration to and from a backup file.
    fileActions_ = new StationFileActions(
        *station_,
        {this, [this]() -> Dialogs& { return dialogs(); },
         [this](const QString& line) { Log(line); },
         [this](bool locked) { LockForLongOperation(locked); }, [this] { pages_->reload(); },
         [this] { return interruptedBy_; }, [this] { QuitAfterInterrupt(); }},
        this);
    fileMenu_ = menuBar()->addMenu("&File");
    fileMenu_->setObjectName("FileMenu");
    // Keys and tip default to empty, which leaves an action with no shortcut and no status tip.
    const auto add = [this](const char* name, const QString& text, auto receiver, auto slot,
                            const QKeySequence& keys = {}, const QString& tip = {}) {
        QAction* action = fileMenu_->addAction(text, receiver, slot);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setStatusTip(tip);
        return action;
    };
    // Kept so that LockForLongOperation can disable these entries while the link is busy.
    stationActions_ = fileActions_->addActions(*fileMenu_);
    add("actionSaveLog", "Save lo&g...", log_, &MessageLog::saveAs);
    add("actionAddNetworkPort", "Add &Network Port...", this, &TfmMain::AddNetworkPortClick, {},
        "Add a controller reached through ser2net (tcp:// or rfc2217://)");
    fileMenu_->addSeparator();
    add("", "Clos&e App", this, &QWidget::close, QKeySequence::Quit);
    // A configuration file as a document, edited with no controller.
    documentActions_ = new DocumentActions(*station_, *fileActions_,
                                           {this, [this]() -> Dialogs& { return dialogs(); },
                                            [this](const QString& line) { Log(line); },
                                            [this](bool locked) {
                                                // Locking for a document disables the port list, the
                                                // station's file actions and the firmware page, but
                                                // the pages stay enabled so the document can be
                                                // edited. Unlocking enables all of them again.
                                                LockForLongOperation(locked);
                                                ui_->PageControl1->setEnabled(true);
                                                pages_->firmwareSheet()->setEnabled(!locked);
                                            },
                                            [this] { pages_->reload(); }, kWindowCaption},
                                           this);
    QMenu* editMenu = menuBar()->addMenu("&Edit");
    editMenu->setObjectName("EditMenu");
    // Called after the File menu has all its entries, so the document actions are inserted before
    // Backup.
    documentActions_->addActions(fileMenu_, editMenu);
    // The help menu is parented to the window and needs no pointer kept.
    new HelpMenu(*this);
}

void TfmMain::FormCreate() {
    QString carriedOver, problem;
    // carriedOver and problem are filled only when names from beside the program were copied, or
    // the copy failed.
    settings_.path =
        ResolveSettingsPath(options_.settingsPath,
                            options_.programPath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                           : options_.programPath,
                            &carriedOver, &problem);
    // When --settings chose the file, the folder is left empty.
    if (options_.settingsPath.isEmpty())
        settings_.folder = QFileInfo(settings_.path).path();
    // Cleared before the first lines, so the log starts with what this start-up found.
    log_->clear();
    if (!carriedOver.isEmpty())
        Log("Relay names carried over from " + carriedOver + " to " + settings_.path);
    if (!problem.isEmpty())
        Log("The relay names beside the program could not be carried over to " + settings_.path +
            ": " + problem);
    QString unread;
    // Remembered ports join those already passed in Options::extraPorts; a port that is already
    // listed is not added twice.
    for (const QString& port : ReadNetworkPorts(settings_.path, &unread))
        link_->addExtraPort(port);
    if (!unread.isEmpty())
        Log("The settings file was not read: " + unread);
    paintBackground(this, kWindowColour);
    for (QWidget* w : pages_->groups() + QList<QWidget*>{ui_->gbComm, log_, statusBar()})
        paintBackground(w, kGroupColour);

    TfrmUploader& uploader = pages_->uploader();
    // The uploader needs the update before InitUploader runs.
    uploader.SetUpdate(firmwareUpdate_);
    uploader.InitUploader();
    uploader.SetFrameColor(kGroupColour);
    uploader.SetDialogs([this]() -> Dialogs& { return dialogs(); });
    connect(&uploader, &TfrmUploader::LogLine, this, &TfmMain::Log);
    uploadLock_ = new UploadLock(*firmwareUpdate_,
                                 {this, ui_->gbComm, ui_->PageControl1, pages_->firmwareSheet(),
                                  [this]() -> Dialogs& { return dialogs(); }},
                                 this);
    // Without an interrupt, a finished update just releases the lock. After a signal, the window
    // logs how far the update got and quits.
    connect(firmwareUpdate_, &FirmwareUpdate::ended, this, [this] {
        if (!interrupted())
            return uploadLock_->uploadEnded();
        Log("Stopped by " + interruptedBy_ + ": " + firmwareUpdate_->progressText() + '.');
        QuitAfterInterrupt();
    });

    // What the link reports, the window shows.
    connect(link_, &DeviceLink::stateShown, this, &TfmMain::ShowLinkState);
    connect(station_, &Station::logLine, this, &TfmMain::Log);
    connect(link_, &DeviceLink::portsRefreshed, portList_, &PortList::refresh);
    connect(link_, &DeviceLink::portProblemChanged, ui_->ledComm, &QWidget::setToolTip);
    // The status panel shows the version the controller reports, after a fixed prefix.
    connect(station_, &Station::firmwareVersionReported, this,
            [this](const QString& text) { StatusPanel->setText(kFirmwareVersionPrefix + text); });
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show centres the window on its screen and fills the port list; the extra
    // ports chosen before then are opened first.
    if (!shown_) {
        shown_ = true;
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        portList_->fill();
    }
}

// ---------------------------------------------------------------- ports

bool TfmMain::ChoosePort(const QString& device) {
    // The flag tells the list whether the device is one of the extra ports given on start-up.
    return portList_->choose(device, options_.extraPorts.contains(device));
}

void TfmMain::AddNetworkPortClick() {
    // An empty or blank answer cancels; the address is checked before it joins the list.
    const QString address = dialogs().AskNetworkAddress().trimmed();
    if (address.isEmpty())
        return;
    std::string error;
    if (!ParseNetworkAddress(address.toStdString(), &error)) {
        dialogs().ReportError(QString::fromStdString(error));
        return;
    }
    // A port that is already listed is only logged, not added or saved again.
    if (!link_->addExtraPort(address)) {
        Log(address + " is already in the port list");
        return;
    }
    portList_->refresh(link_->ports());
    Log("Network port " + address + " added to the port list");
    // A failed save is reported, but the port stays in the list for this session.
    if (const auto reason = AddNetworkPort(settings_.path, address))
        dialogs().ReportError("The network port could not be remembered in " + settings_.path +
                              ": " + *reason);
}

void TfmMain::ShowLinkState() {
    const auto show = [this](const char* text, const QColor& colour) {
        ui_->ledComm->setText(text);
        paintBackground(ui_->ledComm, colour);
    };
    // While the link is updating, the LED keeps the text and colour it had.
    switch (link_->state()) {
    case lsDisconnected:
        return show("Disconected", QColor(0xFF, 0x00, 0x00));
    case lsConnecting:
        return show("Connecting...", QColor(0xF0, 0xF0, 0x90));
    case lsConnected:
        return show("Connected", QColor(0x00, 0xFF, 0x00));
    case lsUpdating:
        break;
    }
}

// ---------------------------------------------------------------- the log and dialogs

void TfmMain::Log(const QString& line) {
    log_->append(line);
}

// Dialogs set through setDialogs win; otherwise the window makes its own modal dialogs once, on
// first use.
Dialogs& TfmMain::dialogs() {
    if (dialogs_)
        return *dialogs_;
    if (!ownDialogs_)
        ownDialogs_ = std::make_unique<ModalDialogs>(this);
    return *ownDialogs_;
}

// ---------------------------------------------------------------- locks, signals, closing

void TfmMain::LockForLongOperation(bool locked) {
    ui_->gbComm->setEnabled(!locked);
    ui_->PageControl1->setEnabled(!locked);
    // Only the station's file actions are toggled here; the document actions manage themselves.
    for (QAction* action : stationActions_)
        action->setEnabled(!locked);
}

void TfmMain::Interrupt(const QString& signalName, int count) {
    // A later signal forces an immediate stop only while a backup or restore runs; the first
    // SIGINT requests a stop, and the second calls stopNow. Every other repeat is ignored.
    if (interrupted()) {
        if (fileActions_->running() && count > 1)
            station_->stopNow();
        return;
    }
    // Setting the name first makes interrupted() true, so the visible modal dialogs rejected next,
    // and the firmware update's end, are handled as part of the interrupt.
    interruptedBy_ = signalName;
    // A question open now has no one to answer it; its "no" is the safe answer. The progress
    // of a backup or restore stays until the section in flight is done.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w);
            d && d->isVisible() && d->isModal() && d != fileActions_->progress())
            d->reject();
    // The file actions and the upload lock finish later and then call QuitAfterInterrupt
    // themselves.
    if (fileActions_->running()) {
        Log(signalName + ": stopping once the section in flight is done");
        station_->requestStop();
        return;
    }
    if (uploadLock_->active()) {
        Log(signalName + ": stopping the firmware update at the next boot-loader command");
        firmwareUpdate_->requestCancel();
        return;
    }
    Log(signalName + ": closing");
    QuitAfterInterrupt();
}

// Closing the port first lets the closing be logged before the quit.
void TfmMain::QuitAfterInterrupt() {
    if (link_->isOpen()) {
        const QString device = link_->device();
        link_->close();
        Log("Closed the port " + device);
    }
    Log("Stopped by " + interruptedBy_);
    // A quit callback from the options replaces QCoreApplication::exit; either way the exit status
    // is kInterrupted.
    if (options_.quit)
        options_.quit(tq6::cli::kInterrupted);
    else
        QCoreApplication::exit(tq6::cli::kInterrupted);
}

// The document's unsaved-changes question is asked only when the upload lock already allows
// closing.
void TfmMain::closeEvent(QCloseEvent* event) {
    // Leaving during a firmware update would strand the controller in its boot loader.
    if (uploadLock_->mayClose() && documentActions_->MayClose())
        event->accept();
    else
        event->ignore();
}
