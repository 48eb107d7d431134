#include "MainForm.h"

#include "AntennaPage.h"
#include "Cli.h"
#include "DeviceLink.h"
#include "Dialogs.h"
#include "DocumentActions.h"
#include "FirmwareUpdate.h"
#include "IniFile.h"
#include "ModalDialogs.h"
#include "NamesPage.h"
#include "NetworkAddress.h"
#include "RadioPage.h"
#include "RelayPage.h"
#include "Sections.h"
#include "SegmentsPage.h"
#include "Settings.h"
#include "Station.h"
#include "StationFileActions.h"
#include "Uploader.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTime>
#include <QUrl>

using namespace tq6;

namespace {
const QColor kWindowColour(0x8B, 0x45, 0x13);
const QColor kGroupColour(0xFF, 0xE4, 0xB5);
const QString kDisable = QStringLiteral("Disable");
// The message log's width: the design's, and what a time-stamped line needs.
constexpr int kDesignedLogWidth = 180;
constexpr int kLogWidth = 330;

void paintBackground(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
} // namespace

TfmMain::TfmMain(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)),
      station_(new Station({options_.enumeratePorts, options_.extraPorts}, this)),
      link_(&station_->link()) {
    setObjectName("fmMain");
    link_->setByIdFolder(options_.byIdFolder);
    buildWindow();
    FormCreate();
}

TfmMain::~TfmMain() = default;

void TfmMain::buildWindow() {
    setWindowTitle(kWindowCaption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);

    auto* central = new QWidget(this);
    central->setObjectName("clientArea");
    setCentralWidget(central);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(6, 6, 6, 4);
    row->setSpacing(6);

    // Connection column
    auto* left = new QVBoxLayout;
    gbComm = new QGroupBox("Connection", central);
    gbComm->setObjectName("gbComm");
    gbComm->setFixedWidth(150);
    auto* comm = new QVBoxLayout(gbComm);
    ledComm = new QLabel("Disconnected", gbComm);
    ledComm->setObjectName("ledComm");
    ledComm->setAlignment(Qt::AlignCenter);
    ledComm->setTextFormat(Qt::PlainText);
    ledComm->setFrameShape(QFrame::Panel);
    ledComm->setFrameShadow(QFrame::Raised);
    ledComm->setMinimumHeight(24);
    QFont ledFont = ledComm->font();
    ledFont.setPixelSize(11);
    ledComm->setFont(ledFont);
    // A screen reader reads a label's name, so the name follows the changing text
    // ("Connected") and the label's purpose goes in the description.
    ledComm->setAccessibleDescription("Link state");
    paintBackground(ledComm, Qt::red);
    lblComm = new QLabel("Disabled", gbComm);
    lblComm->setObjectName("lblComm");
    lblComm->setAlignment(Qt::AlignCenter);
    lblComm->setTextFormat(Qt::PlainText);
    lblComm->setAccessibleDescription("Port in use"); // the name is the text, as above
    CommListBox = new QListWidget(gbComm);
    CommListBox->setObjectName("CommListBox");
    CommListBox->setAccessibleName("Serial port");
    CommListBox->setAccessibleDescription("Choose a port to connect, or Disable to close it");
    CommListBox->installEventFilter(this);
    // A click on an entry chooses it; a click on the empty space below the entries does not.
    connect(CommListBox, &QListWidget::itemClicked, this, [this] { CommListBoxClick(); });
    comm->addWidget(ledComm);
    comm->addWidget(lblComm);
    comm->addWidget(CommListBox, 1);
    left->addWidget(gbComm, 1);
    BitBtn1 =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close App", central);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setAccessibleName("Close App");
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    left->addWidget(BitBtn1);
    row->addLayout(left);

    // Pages
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName("PageControl1");
    const DialogsProvider asker = [this]() -> Dialogs& { return dialogs(); };
    radioPage = new RadioPage(*station_, asker);
    namesPage = new NamesPage(*station_, asker);
    antennaPage = new AntennaPage(*station_, asker);
    relayPage = new RelayPage(*station_, asker, settings_);
    segmentsPage = new SegmentsPage(*station_, asker);
    firmwareSheet = new QWidget;
    firmwareSheet->setObjectName("TabSheet1");
    frmUploader1 = new TfrmUploader(firmwareSheet);
    frmUploader1->setObjectName("frmUploader1");
    auto* fwLayout = new QVBoxLayout(firmwareSheet);
    fwLayout->setContentsMargins(0, 0, 0, 0);
    fwLayout->addWidget(frmUploader1);
    PageControl1->addTab(radioPage, "Radio");
    PageControl1->addTab(namesPage, "Names");
    PageControl1->addTab(antennaPage, "Assign Antennas");
    PageControl1->addTab(relayPage, "Relays");
    PageControl1->addTab(segmentsPage, "Segments");
    PageControl1->addTab(firmwareSheet, "Firmware");
    PageControl1->setCurrentIndex(0);
    row->addWidget(PageControl1, 1);

    // Message log
    gbMessages = new QGroupBox("Messages", central);
    gbMessages->setObjectName("gbMessages");
    // Wide enough for a typical time-stamped line ("12:34:56 Upper limit for 160M received").
    gbMessages->setFixedWidth(kLogWidth);
    auto* msgs = new QVBoxLayout(gbMessages);
    MsgMemo = new QPlainTextEdit("Messages", gbMessages);
    MsgMemo->setObjectName("MsgMemo");
    MsgMemo->setAccessibleName("Message log");
    MsgMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MsgMemo->setTabChangesFocus(true);
    MsgMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MsgMemo, &QWidget::customContextMenuRequested, this, &TfmMain::ShowLogMenu);
    msgs->addWidget(MsgMemo);
    row->addWidget(gbMessages);

    // File: the whole configuration to and from a backup file.
    fileActions_ = new StationFileActions(
        *station_,
        {this, [this]() -> Dialogs& { return dialogs(); },
         [this](const QString& line) { Log(line); },
         [this](bool locked) { LockForLongOperation(locked); },
         [this] { station_->reloadAll(relayPage->CurrentBand() - 1); },
         [this] { return interruptedBy_; }, [this] { QuitAfterInterrupt(); }},
        this);
    QMenu* fileMenu = menuBar()->addMenu("&File");
    fileMenu->setObjectName("FileMenu");
    actionBackup = fileMenu->addAction("&Backup...", fileActions_, &StationFileActions::Backup);
    actionBackup->setObjectName("actionBackup");
    actionBackup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    actionBackup->setStatusTip("Read the configuration of the four radios into a file");
    actionCompare =
        fileMenu->addAction("&Compare with Backup...", fileActions_, &StationFileActions::Compare);
    actionCompare->setObjectName("actionCompare");
    actionCompare->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    actionCompare->setStatusTip("Compare the controller's configuration with a backup file");
    actionRestore = fileMenu->addAction("&Restore...", fileActions_, &StationFileActions::Restore);
    actionRestore->setObjectName("actionRestore");
    actionRestore->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    actionRestore->setStatusTip("Write a backup file's configuration to the controller");
    QAction* saveLog = fileMenu->addAction("&Save log...", this, &TfmMain::SaveLogClick);
    saveLog->setObjectName("actionSaveLog");
    QAction* addNetwork =
        fileMenu->addAction("Add &Network Port...", this, &TfmMain::AddNetworkPortClick);
    addNetwork->setObjectName("actionAddNetworkPort");
    addNetwork->setStatusTip("Add a controller reached through ser2net (tcp:// or rfc2217://)");
    fileMenu->addSeparator();
    QAction* quit = fileMenu->addAction("&Close App", this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    // A configuration file as a document, edited with no controller.
    documentActions_ = new DocumentActions(
        *station_, *fileActions_,
        {this, [this]() -> Dialogs& { return dialogs(); },
         [this](const QString& line) { Log(line); },
         [this](bool locked) {
             LockForLongOperation(locked);
             PageControl1->setEnabled(true);
             firmwareSheet->setEnabled(!locked);
         },
         [this] { station_->reloadAll(relayPage->CurrentBand() - 1); }, kWindowCaption},
        this);
    QMenu* editMenu = menuBar()->addMenu("&Edit");
    editMenu->setObjectName("EditMenu");
    documentActions_->addActions(fileMenu, editMenu);

    QMenu* helpMenu = menuBar()->addMenu("&Help");
    helpMenu->setObjectName("HelpMenu");
    QAction* guide = helpMenu->addAction("Operator's &guide", this, &TfmMain::ShowGuide);
    guide->setObjectName("actionGuide");
    guide->setShortcut(QKeySequence::HelpContents);
    QAction* about = helpMenu->addAction("&About tq6config", this, &TfmMain::ShowAbout);
    about->setObjectName("actionAbout");

    statusBar()->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(false);
    StatusPanel = new QLabel(statusBar());
    StatusPanel->setObjectName("StatusPanel");
    StatusPanel->setAlignment(Qt::AlignCenter);
    StatusPanel->setTextFormat(Qt::PlainText); // the version text comes from the device
    // The name is the firmware version shown; a fixed name would hide it from screen readers.
    StatusPanel->setAccessibleDescription("Status");
    statusBar()->addWidget(StatusPanel, 1);

    // The client area as designed, below the menu bar, widened by what the log gained.
    setFixedSize(862 + kLogWidth - kDesignedLogWidth, 327 + menuBar()->sizeHint().height());
}

void TfmMain::FormCreate() {
    QString carriedOver, problem;
    settings_.path =
        ResolveSettingsPath(options_.settingsPath,
                            options_.programPath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                           : options_.programPath,
                            &carriedOver, &problem);
    if (options_.settingsPath.isEmpty())
        settings_.folder = QFileInfo(settings_.path).path();
    MsgMemo->clear();
    if (!carriedOver.isEmpty())
        Log("Relay names carried over from " + carriedOver + " to " + settings_.path);
    if (!problem.isEmpty())
        Log("The relay names beside the program could not be carried over to " + settings_.path +
            ": " + problem);
    for (const QString& port : ReadNetworkPorts(settings_.path))
        link_->addExtraPort(port);
    paintBackground(this, kWindowColour);
    for (QWidget* w : std::initializer_list<QWidget*>{
             gbComm, gbMessages, radioPage->group(), antennaPage->group(), namesPage->group(),
             relayPage->group(), segmentsPage->group(), statusBar()})
        paintBackground(w, kGroupColour);
    firmwareUpdate_ = &station_->firmware();
    connect(firmwareUpdate_, &tq6::FirmwareUpdate::uploadModeChanged, this,
            &TfmMain::LockForUpload);
    frmUploader1->SetUpdate(firmwareUpdate_);
    frmUploader1->InitUploader();
    frmUploader1->SetFrameColor(kGroupColour);
    frmUploader1->SetDialogs([this]() -> Dialogs& { return dialogs(); });
    connect(frmUploader1, &TfrmUploader::LogLine, this, &TfmMain::Log);
    connect(firmwareUpdate_, &tq6::FirmwareUpdate::ended, this, [this] {
        if (interrupted()) {
            Log("Stopped by " + interruptedBy_ + ": " + firmwareUpdate_->progressText() + '.');
            QuitAfterInterrupt();
            return;
        }
        if (closeAfterUpload_)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });

    // What the link reports, the window shows.
    connect(link_, &DeviceLink::stateShown, this, &TfmMain::ShowLinkState);
    connect(station_, &Station::logLine, this, &TfmMain::Log);
    connect(link_, &DeviceLink::portsRefreshed, this, &TfmMain::RefreshPortList);
    connect(link_, &DeviceLink::portProblemChanged, ledComm, &QWidget::setToolTip);
    connect(station_, &Station::firmwareVersionReported, this, &TfmMain::ShowFirmwareVersion);
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
        FormShow();
    }
}

void TfmMain::FormShow() {
    FillPortList();
}

// ---------------------------------------------------------------- ports

void TfmMain::FillPortList() {
    CommListBox->clear();
    CommListBox->addItems(link_->ports());
    CommListBox->insertItem(0, kDisable);
    CommListBox->setCurrentRow(0);
    DescribePortEntries();
}

void TfmMain::DescribePortEntries() {
    for (int i = 1; i < CommListBox->count(); ++i) {
        QListWidgetItem* item = CommListBox->item(i);
        const QString facts = link_->describePort(item->text());
        item->setToolTip(facts);
        item->setData(Qt::AccessibleDescriptionRole, facts);
    }
}

void TfmMain::AddNetworkPortClick() {
    const QString address = dialogs().AskNetworkAddress().trimmed();
    if (address.isEmpty())
        return;
    std::string error;
    if (!ParseNetworkAddress(address.toStdString(), &error)) {
        dialogs().ReportError(QString::fromStdString(error));
        return;
    }
    if (!link_->addExtraPort(address)) {
        Log(address + " is already in the port list");
        return;
    }
    RefreshPortList(link_->ports());
    Log("Network port " + address + " added to the port list");
    if (const auto reason = AddNetworkPort(settings_.path, address))
        dialogs().ReportError("The network port could not be remembered in " + settings_.path +
                              ": " + *reason);
}

void TfmMain::RefreshPortList(const QStringList& ports) {
    const QStringList entries = QStringList{kDisable} + ports;
    // Only a change in the number of entries replaces the list, so a selection survives.
    if (CommListBox->count() != entries.size()) {
        CommListBox->clear();
        CommListBox->addItems(entries);
        DescribePortEntries();
    }
}

bool TfmMain::ChoosePort(const QString& device) {
    const auto found = CommListBox->findItems(device, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    CommListBox->setCurrentItem(found.first());
    CommListBoxClick();
    return true;
}

void TfmMain::CommListBoxClick() {
    StatusPanel->clear();
    const auto selected = CommListBox->selectedItems();
    const QString device = selected.isEmpty() ? QString() : selected.first()->text();
    if (device.isEmpty() || device == kDisable) {
        link_->close();
        return;
    }
    // A port that cannot be opened leaves the link down and the label as it was; the link
    // logs why and the indicator's tool tip shows it.
    if (link_->open(device))
        lblComm->setText("Using " + device);
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    // From the keyboard, Enter or Space on the list chooses the highlighted port, as a click does.
    if (watched == CommListBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            if (CommListBox->currentItem())
                CommListBox->currentItem()->setSelected(true);
            CommListBoxClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfmMain::keyPressEvent(QKeyEvent* event) {
    // Save on the Relays page is the window's default button: while that page is shown, Enter
    // that no control took for itself presses it. On other pages Enter saves no relays.
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && relayPage->isEnabled() &&
        PageControl1->currentWidget() == relayPage) {
        relayPage->PressSave();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---------------------------------------------------------------- what the link reports

void TfmMain::ShowLinkState() {
    switch (link_->state()) {
    case lsDisconnected:
        ledComm->setText("Disconected");
        paintBackground(ledComm, QColor(0xFF, 0x00, 0x00));
        break;
    case lsConnecting:
        ledComm->setText("Connecting...");
        paintBackground(ledComm, QColor(0xF0, 0xF0, 0x90));
        break;
    case lsConnected:
        ledComm->setText("Connected");
        paintBackground(ledComm, QColor(0x00, 0xFF, 0x00));
        break;
    case lsUpdating:
        break;
    }
}

void TfmMain::ShowFirmwareVersion(const QString& text) {
    StatusPanel->setText(kFirmwareVersionPrefix + text);
}

// ---------------------------------------------------------------- log and help

void TfmMain::ShowLogMenu(const QPoint& at) {
    std::unique_ptr<QMenu> menu(MsgMemo->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction("Save log...", this, &TfmMain::SaveLogClick);
    menu->exec(MsgMemo->mapToGlobal(at));
}

void TfmMain::SaveLogClick() {
    const QString path = dialogs().AskLogFile();
    if (path.isEmpty())
        return;
    if (const auto reason = ReplaceFileContents(path, MsgMemo->toPlainText().toUtf8() + '\n'))
        dialogs().ReportError("The log could not be saved to " + path + ": " + *reason);
}

void TfmMain::ShowGuide() {
    if (!guide_) {
        auto* dialog = new QDialog(this);
        dialog->setObjectName("GuideDialog");
        dialog->setWindowTitle("TQ-6 Halvorn Configuration: operator's guide");
        auto* text = new QTextBrowser(dialog);
        text->setObjectName("GuideText");
        text->setAccessibleName("Operator's guide");
        text->setSource(QUrl("qrc:/help/guide.html"));
        auto* close = new QPushButton("&Close", dialog);
        connect(close, &QPushButton::clicked, dialog, &QDialog::close);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(text, 1);
        layout->addWidget(close, 0, Qt::AlignRight);
        dialog->resize(640, 520);
        guide_ = dialog;
    }
    guide_->show();
    guide_->raise();
    guide_->activateWindow();
}

void TfmMain::ShowAbout() {
    auto* box = new QMessageBox(
        QMessageBox::Information, "About tq6config",
        QStringLiteral("tq6config %1\n\nConfiguration and firmware tool for "
                       "the TQ-6 Halvorn station controller.\n\n"
                       "Licence: GNU General Public License, version 3 "
                       "or later.\nBuilt with Qt %2, running on Qt %3.")
            .arg(QCoreApplication::applicationVersion(), QT_VERSION_STR, qVersion()),
        QMessageBox::Ok, this);
    box->setObjectName("AboutBox");
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---------------------------------------------------------------- backup and restore

void TfmMain::LockForLongOperation(bool locked) {
    gbComm->setEnabled(!locked);
    PageControl1->setEnabled(!locked);
    actionBackup->setEnabled(!locked);
    actionRestore->setEnabled(!locked);
    actionCompare->setEnabled(!locked);
}

// ---------------------------------------------------------------- signals

void TfmMain::Interrupt(const QString& signalName, int count) {
    if (interrupted()) {
        if (fileActions_->running() && count > 1)
            station_->stopNow();
        return;
    }
    interruptedBy_ = signalName;
    // A question open now has no one to answer it; its "no" is the safe answer. The progress
    // of a backup or restore stays until the section in flight is done.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w);
            d && d->isVisible() && d->isModal() && d->objectName() != "BackupProgress")
            d->reject();
    if (fileActions_->running()) {
        Log(signalName + ": stopping once the section in flight is done");
        station_->requestStop();
        return;
    }
    if (UploadActive()) {
        Log(signalName + ": stopping the firmware update at the next boot-loader command");
        firmwareUpdate_->requestCancel();
        return;
    }
    Log(signalName + ": closing");
    QuitAfterInterrupt();
}

void TfmMain::QuitAfterInterrupt() {
    if (link_->isOpen()) {
        const QString device = link_->device();
        link_->close();
        Log("Closed the port " + device);
    }
    Log("Stopped by " + interruptedBy_);
    if (options_.quit)
        options_.quit(tq6::cli::kInterrupted);
    else
        QCoreApplication::exit(tq6::cli::kInterrupted);
}

// ---------------------------------------------------------------- firmware upload

bool TfmMain::UploadActive() const {
    return firmwareUpdate_ && firmwareUpdate_->active();
}

void TfmMain::LockForUpload(bool uploading) {
    gbComm->setEnabled(!uploading);
    // The firmware page stays usable so that an upload can be cancelled; the frame locks its
    // own file and Start controls.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->widget(i) != firmwareSheet)
            PageControl1->widget(i)->setEnabled(!uploading);
    PageControl1->tabBar()->setEnabled(!uploading);
}

void TfmMain::closeEvent(QCloseEvent* event) {
    if (!UploadActive()) {
        if (!documentActions_->MayClose()) {
            event->ignore();
            return;
        }
        event->accept();
        return;
    }
    // Leaving now would strand the controller in its boot loader with half-written flash.
    event->ignore();
    if (closeAfterUpload_)
        return;
    const QString question = "A firmware update is running. Stop it and close? The controller "
                             "stays in its boot loader until a new update.";
    // The upload's waits stand still while the operator reads: bytes that arrive meanwhile
    // are still taken, and "No" lets the upload carry on however long the answer took.
    firmwareUpdate_->holdClock(true);
    const bool stop = dialogs().AskConfirmation(question);
    firmwareUpdate_->holdClock(false);
    if (!stop || !UploadActive())
        return;
    closeAfterUpload_ = true;
    firmwareUpdate_->requestCancel();
}

// ---------------------------------------------------------------- log and dialogs

void TfmMain::Log(const QString& line) {
    // Time-stamped on screen; a log file gets the date as well.
    MsgMemo->appendPlainText(QTime::currentTime().toString("HH:mm:ss") + ' ' + line);
    if (options_.logSink)
        options_.logSink(line);
}

Dialogs& TfmMain::dialogs() {
    if (dialogs_)
        return *dialogs_;
    if (!ownDialogs_)
        ownDialogs_ = std::make_unique<ModalDialogs>(this);
    return *ownDialogs_;
}
