#include "MainForm.h"

#include "AntennaPage.h"
#include "Dialogs.h"
#include "NamesPage.h"
#include "PortLatency.h"
#include "PortOpenFailure.h"
#include "RadioPage.h"
#include "RelayPage.h"
#include "SegmentsPage.h"
#include "Uploader.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace tq6;

namespace {
const QColor kWindowColour(0x8B, 0x45, 0x13);
const QColor kGroupColour(0xFF, 0xE4, 0xB5);
const QString kDisable = QStringLiteral("Disable");
// Longest wait for queued bytes to leave before the line speed changes.
constexpr qint64 kDrainLimitMs = 2000;

void paintBackground(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
} // namespace

TfmMain::TfmMain(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)),
      rx_([this](std::string line) { ParseData(line); }) {
    setObjectName("fmMain");
    buildWindow();
    FormCreate();

    connect(&Serial, &QSerialPort::readyRead, this, &TfmMain::onReadyRead);
    connect(&Serial, &QSerialPort::errorOccurred, this, &TfmMain::onPortError);
    connect(Timer1, &QTimer::timeout, this, &TfmMain::Timer1Timer);
    Timer1->start();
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
    ledComm->setAccessibleName("Link state");
    paintBackground(ledComm, Qt::red);
    lblComm = new QLabel("Disabled", gbComm);
    lblComm->setObjectName("lblComm");
    lblComm->setAlignment(Qt::AlignCenter);
    lblComm->setTextFormat(Qt::PlainText);
    lblComm->setAccessibleName("Port in use");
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
    radioPage = new RadioPage(*this);
    namesPage = new NamesPage(*this);
    antennaPage = new AntennaPage(*this);
    relayPage = new RelayPage(*this);
    segmentsPage = new SegmentsPage(*this);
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
    // Antenna names fill the assignment page's choices; its "Names" button loads them.
    connect(namesPage, &NamesPage::AntennaNameReceived, antennaPage,
            &AntennaPage::SetAntennaChoice);
    connect(antennaPage, &AntennaPage::LoadNamesRequested, namesPage,
            &NamesPage::btnLoadNamesClick);
    row->addWidget(PageControl1, 1);

    // Message log
    gbMessages = new QGroupBox("Messages", central);
    gbMessages->setObjectName("gbMessages");
    gbMessages->setFixedWidth(180);
    auto* msgs = new QVBoxLayout(gbMessages);
    MsgMemo = new QPlainTextEdit("Messages", gbMessages);
    MsgMemo->setObjectName("MsgMemo");
    MsgMemo->setAccessibleName("Message log");
    MsgMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MsgMemo->setTabChangesFocus(true);
    msgs->addWidget(MsgMemo);
    row->addWidget(gbMessages);

    statusBar()->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(false);
    StatusPanel = new QLabel(statusBar());
    StatusPanel->setObjectName("StatusPanel");
    StatusPanel->setAlignment(Qt::AlignCenter);
    StatusPanel->setTextFormat(Qt::PlainText); // the version text comes from the device
    StatusPanel->setAccessibleName("Status");
    statusBar()->addWidget(StatusPanel, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(50);

    Serial.setObjectName("Serial");
    Serial.setParent(this); // found among the window's objects like every other part
    Serial.setBaudRate(QSerialPort::Baud57600);
    Serial.setDataBits(QSerialPort::Data8);
    Serial.setParity(QSerialPort::NoParity);
    Serial.setStopBits(QSerialPort::OneStop);
    Serial.setFlowControl(QSerialPort::NoFlowControl);

    setFixedSize(862, 327);
}

void TfmMain::FormCreate() {
    PortList.clear();
    iniPath_ = IniPathFor(options_.programPath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                         : options_.programPath);
    MsgMemo->clear();
    paintBackground(this, kWindowColour);
    for (QWidget* w : std::initializer_list<QWidget*>{
             gbComm, gbMessages, radioPage->group(), antennaPage->group(), namesPage->group(),
             relayPage->group(), segmentsPage->group(), statusBar()})
        paintBackground(w, kGroupColour);
    frmUploader1->InitUploader();
    frmUploader1->SetFrameColor(kGroupColour);
    frmUploader1->SetPort(this);
    frmUploader1->SetErrorDialog([this](const QString& message) { ShowUploadError(message); });
    connect(frmUploader1, &TfrmUploader::UploadEnded, this, [this] {
        if (closeAfterUpload_)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
}

QString TfmMain::IniPathFor(const QString& programPath) {
    const QFileInfo fi(programPath);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf('.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = fi.path();
    return (dir.isEmpty() || dir == "." ? QString() : dir + '/') + base + ".ini";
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

QStringList TfmMain::enumeratedPorts() const {
    QStringList ports;
    if (options_.enumeratePorts) {
        ports = options_.enumeratePorts();
    } else {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            ports << info.systemLocation();
    }
    for (const QString& extra : options_.extraPorts)
        if (!ports.contains(extra))
            ports << extra;
    return ports;
}

void TfmMain::FillPortList() {
    CommListBox->clear();
    CommListBox->addItems(enumeratedPorts());
    CommListBox->insertItem(0, kDisable);
    CommListBox->setCurrentRow(0);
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
    link.portChosen();
    StatusPanel->clear();
    Serial.close();
    // A port that vanished during a firmware update never took the speed back; the link always
    // starts at its own speed.
    Serial.setBaudRate(QSerialPort::Baud57600);
    const auto selected = CommListBox->selectedItems();
    if (selected.isEmpty())
        return;
    const QString device = selected.first()->text();
    if (device == kDisable) {
        Serial.close();
        link.portChosen();
        ledComm->setToolTip({});
        return;
    }
    Serial.setPortName(device);
    // A port that cannot be opened leaves the link down and the label as it was; the reason
    // goes to the log and the indicator's tool tip, where the operator looks for it.
    if (!Serial.open(QIODevice::ReadWrite)) {
        ReportOpenFailure(device);
        return;
    }
    ledComm->setToolTip({});
    device_ = device;
    ++portOpenings_;
    link.portOpened();
    lblComm->setText("Using " + device);
}

void TfmMain::ReportOpenFailure(const QString& device) {
    const QByteArray path = QFile::encodeName(device);
    PortOpenError kind = PortOpenError::Other;
    std::string group;
    switch (Serial.error()) {
    case QSerialPort::DeviceNotFoundError:
        kind = PortOpenError::NotFound;
        break;
    case QSerialPort::PermissionError: {
        // Qt reports another program's lock on the port as a permission error too; a device
        // this user may read and write is held by someone else.
        kind = ::access(path.constData(), R_OK | W_OK) == 0 ? PortOpenError::InUse
                                                            : PortOpenError::AccessDenied;
        struct stat st {};
        if (::stat(path.constData(), &st) == 0)
            if (const struct group* g = ::getgrgid(st.st_gid))
                group = g->gr_name;
        break;
    }
    default:
        break;
    }
    const QString text = QString::fromStdString(DescribePortOpenFailure(
        device.toStdString(), kind, Serial.errorString().toStdString(), group));
    ledComm->setToolTip(text);
    Log(text);
}

void TfmMain::onPortError(QSerialPort::SerialPortError error) {
    // An unplugged adapter reports a resource error; a line whose other end closed (a
    // pseudo-terminal) reads end-of-file, which comes as a read error. Either way the device
    // is gone, and a port left open would report it again on every pass of the event loop.
    // The port is closed from the event loop, not inside the port's own signal.
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) ||
        !Serial.isOpen() || lostPortPending_)
        return;
    lostPortPending_ = true;
    const QString reason = Serial.errorString();
    QMetaObject::invokeMethod(
        this,
        [this, reason, opening = portOpenings_] {
            lostPortPending_ = false;
            // Not a port the operator has chosen since.
            if (opening == portOpenings_)
                CloseLostPort(reason);
        },
        Qt::QueuedConnection);
}

void TfmMain::CloseLostPort(const QString& reason) {
    if (!Serial.isOpen())
        return;
    Serial.close();
    link.portChosen();
    ShowLinkState();
    const QString text = "Lost the port " + device_ + " (" + reason +
                         "); it was closed. Choose it again once the adapter is back.";
    ledComm->setToolTip(text);
    Log(text);
    if (UploadActive())
        frmUploader1->PortLost();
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
        relayPage->btnRelaySave->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---------------------------------------------------------------- timer

bool TfmMain::UploadActive() const {
    return frmUploader1->UploadActive();
}

void TfmMain::Timer1Timer() {
    frmUploader1->UploaderTick();
    if (UploadActive())
        return;
    relayPage->TickPressCountdown();
    const auto r = link.tick();
    if (r.pollTick) {
        PortList = enumeratedPorts();
        PortList.prepend(kDisable);
        // Only a change in the number of entries replaces the list, so a selection survives.
        if (CommListBox->count() != PortList.size()) {
            CommListBox->clear();
            CommListBox->addItems(PortList);
        }
        if (r.sendPoll && Serial.isOpen())
            SendDeviceMessage(CurrentDeviceAddress(), code(Msg::StatusPoll), {});
    }
    if (r.noAnswer && Serial.isOpen())
        Log("No answer from the controller on " + device_);
    if (r.lost)
        Log("Link lost: no answer for 15 s");
    ShowLinkState();
}

void TfmMain::ShowLinkState() {
    switch (link.LinkState) {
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

void TfmMain::WaitTicks(int n) {
    link.WaitCounter = n;
    // Sleeps until the next event; the 50 ms timer counts the wait down.
    while (link.WaitCounter > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// ---------------------------------------------------------------- send and receive

std::uint8_t TfmMain::CurrentDeviceAddress() const {
    return static_cast<std::uint8_t>(RadioIndex() + kFirstRadioAddress);
}

void TfmMain::SendDeviceMessage(std::uint8_t address, std::uint8_t code,
                                const tq6::Bytes& payload) {
    WriteFrame(FormatFrame(address, code, payload));
}

void TfmMain::WriteFrame(const std::string& frame) {
    if (!Serial.isOpen())
        return;
    Serial.write(frame.data(), static_cast<qint64>(frame.size()));
}

void TfmMain::onReadyRead() {
    // The bytes are handled from the event loop rather than inside the port's signal, so that a
    // handler running a nested loop (a notice, the link-up waits) still sees further input.
    rxQueue_ += Serial.readAll();
    if (!rxScheduled_) {
        rxScheduled_ = true;
        QMetaObject::invokeMethod(this, &TfmMain::SerialRxData, Qt::QueuedConnection);
    }
}

void TfmMain::SerialRxData() {
    rxScheduled_ = false;
    rxQueue_ += Serial.isOpen() ? Serial.readAll() : QByteArray();
    const QByteArray chunk = std::exchange(rxQueue_, {});
    if (chunk.isEmpty())
        return;
    if (UploadActive()) {
        frmUploader1->ReceiveBytes(chunk);
        return;
    }
    rx_.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
}

void TfmMain::ParseData(const std::string& line) {
    if (!DecodeReply(line, CurrentDeviceAddress(), packet_))
        return;
    // Every routine works on its own copy: a nested receive may overwrite the packet.
    const TNetPacket p = packet_;
    switch (static_cast<Msg>(p.Code)) {
    case Msg::StatusReply:
        if (!p.Payload.empty() && p.Payload[0] == 1)
            LinkUp();
        break;
    case Msg::DefaultsRestored:
        DefaultsRestored(p);
        break;
    case Msg::AntennaTableReply:
        antennaPage->ApplyAntennaTable(p);
        break;
    case Msg::AntennaTableWritten:
        Log("Antenna configuration updated");
        antennaPage->ApplyAntennaTable(p);
        break;
    case Msg::RelayTableReply:
    case Msg::RelayTableWritten:
        relayPage->ApplyRelayTable(p);
        break;
    case Msg::RadioSetupWritten:
        Log("Radio configuration updated");
        break;
    case Msg::SegmentLimitReply:
    case Msg::SegmentLimitWritten:
        segmentsPage->ApplySegmentLimit(p);
        break;
    case Msg::CivSearchStarted:
        radioPage->ShowCivSearch();
        break;
    case Msg::CivAddressFound:
        if (!p.Payload.empty())
            radioPage->ApplyCivAddress(p);
        break;
    case Msg::FirmwareVersionReport:
        ShowFirmwareVersion(p.Payload);
        break;
    case Msg::RadioSetupReply:
        radioPage->ApplyRadioSetup(p);
        break;
    case Msg::AntennaNameReply:
    case Msg::AntennaNameWritten:
        namesPage->ApplyAntennaName(p);
        break;
    default:
        break; // requests echoed back and unknown codes are not ours to handle
    }
}

void TfmMain::DefaultsRestored(const tq6::TNetPacket& p) {
    if (p.Payload.empty())
        return;
    switch (static_cast<DefaultsSection>(p.Payload[0])) {
    case DefaultsSection::RadioSetup:
        Log("Radio setup set to defaults");
        radioPage->ApplyRadioSetup(p);
        break;
    case DefaultsSection::AntennaTable:
        Log("Antenna data set to defaults");
        antennaPage->ApplyAntennaTable(p);
        break;
    case DefaultsSection::AntennaNames:
        Log("Antenna names set to defaults");
        break;
    case DefaultsSection::Relays:
        Log("Relay assignments set to defaults");
        break;
    default:
        break;
    }
}

void TfmMain::LinkUp() {
    if (link.statusReplyNeedsLoads()) {
        radioPage->btnRadioLoadClick();
        WaitTicks(4);
        antennaPage->btnAntennaLoadClick();
        WaitTicks(4);
        namesPage->btnLoadNamesClick();
        WaitTicks(4);
        segmentsPage->btnLoadSegmentsClick();
        link.linkUpLoadsDone();
    }
    if (link.markConnected())
        Log("Connected to " + device_);
}

void TfmMain::ShowFirmwareVersion(const tq6::Bytes& payload) {
    const QByteArray text(reinterpret_cast<const char*>(payload.data()),
                          static_cast<qsizetype>(payload.size()));
    StatusPanel->setText(kFirmwareVersionPrefix + QString::fromUtf8(text));
}

// ---------------------------------------------------------------- upload support

void TfmMain::SetUploadMode(bool uploading) {
    gbComm->setEnabled(!uploading);
    // The firmware page stays usable so that an upload can be cancelled; the frame locks its
    // own file and Start controls.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->widget(i) != firmwareSheet)
            PageControl1->widget(i)->setEnabled(!uploading);
    PageControl1->tabBar()->setEnabled(!uploading);
    SetLineSpeed(uploading ? QSerialPort::Baud19200 : QSerialPort::Baud57600);
    if (!Serial.isOpen())
        return;
    // One short command at a time: a USB adapter's latency timer would multiply the upload time.
    if (uploading) {
        lowLatencyBefore_ = RequestLowLatency(static_cast<int>(Serial.handle()), true);
    } else if (lowLatencyBefore_) {
        RequestLowLatency(static_cast<int>(Serial.handle()), *lowLatencyBefore_);
        lowLatencyBefore_.reset();
    }
}

void TfmMain::SetLineSpeed(qint32 baud) {
    if (Serial.isOpen() && Serial.baudRate() != baud) {
        // A frame queued just before Start, or the boot loader's exit command, must not go out
        // at the new speed: the controller would read garbage, or never leave its boot loader.
        // Written first (a frame takes milliseconds; the bound only guards a stuck driver),
        // then drained from the driver and the adapter.
        QElapsedTimer waited;
        waited.start();
        while (Serial.bytesToWrite() > 0 && waited.elapsed() < kDrainLimitMs &&
               Serial.waitForBytesWritten(int(kDrainLimitMs - waited.elapsed()))) {
        }
        ::tcdrain(static_cast<int>(Serial.handle()));
    }
    Serial.setBaudRate(baud);
}

tq6::SendResult TfmMain::SendRaw(const QByteArray& bytes) {
    if (!Serial.isOpen())
        return SendResult::NotOpen;
    const qint64 written = Serial.write(bytes);
    if (written != bytes.size() || Serial.error() == QSerialPort::ResourceError ||
        Serial.error() == QSerialPort::WriteError)
        return SendResult::Error;
    // Out now rather than on the next pass of the event loop: every command waits for its ack.
    Serial.flush();
    return SendResult::Written;
}

void TfmMain::ShowUploadError(const QString& message) {
    if (dialogs_)
        dialogs_->ShowUploadError(message);
    else
        ReportError(message);
}

void TfmMain::closeEvent(QCloseEvent* event) {
    if (!UploadActive()) {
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
    frmUploader1->HoldClock(true);
    const bool stop =
        dialogs_ ? dialogs_->AskConfirmation(question)
                 : QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    frmUploader1->HoldClock(false);
    if (!stop || !UploadActive())
        return;
    closeAfterUpload_ = true;
    frmUploader1->CancelUpload();
}

// ---------------------------------------------------------------- PageHost

void TfmMain::SendToDevice(tq6::Msg c, const tq6::Bytes& payload) {
    SendDeviceMessage(CurrentDeviceAddress(), code(c), payload);
}

void TfmMain::Log(const QString& line) {
    MsgMemo->appendPlainText(line);
    if (options_.logSink)
        options_.logSink(line);
}

Dialogs& TfmMain::dialogs() {
    Q_ASSERT(dialogs_);
    return *dialogs_;
}

int TfmMain::RadioIndex() const {
    return radioPage->RadioIndex();
}

void TfmMain::ReportError(const QString& message) {
    if (dialogs_) {
        dialogs_->ReportError(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, windowTitle(), message, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
