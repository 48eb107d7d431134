#include "MainForm.h"

#include "AntennaPage.h"
#include "DeviceLink.h"
#include "Dialogs.h"
#include "ModalDialogs.h"
#include "NamesPage.h"
#include "RadioPage.h"
#include "RelayPage.h"
#include "SegmentsPage.h"
#include "Uploader.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

using namespace tq6;

namespace {
const QColor kWindowColour(0x8B, 0x45, 0x13);
const QColor kGroupColour(0xFF, 0xE4, 0xB5);
const QString kDisable = QStringLiteral("Disable");

void paintBackground(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}
} // namespace

TfmMain::TfmMain(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)),
      link_(new DeviceLink({options_.enumeratePorts, options_.extraPorts}, this)) {
    setObjectName("fmMain");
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
    connect(radioPage, &RadioPage::RadioChosen, link_, &tq6::DeviceLink::setRadioIndex);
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

    setFixedSize(862, 327);
}

void TfmMain::FormCreate() {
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
    frmUploader1->SetDialogs([this]() -> Dialogs& { return dialogs(); });
    connect(frmUploader1, &TfrmUploader::LogLine, this, &TfmMain::Log);
    connect(frmUploader1, &TfrmUploader::UploadEnded, this, [this] {
        if (closeAfterUpload_)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });

    // What the link reports, the window shows.
    connect(link_, &DeviceLink::stateShown, this, &TfmMain::ShowLinkState);
    connect(link_, &DeviceLink::logLine, this, &TfmMain::Log);
    connect(link_, &DeviceLink::portsRefreshed, this, &TfmMain::RefreshPortList);
    connect(link_, &DeviceLink::portProblemChanged, ledComm, &QWidget::setToolTip);
    link_->onMessage(Msg::FirmwareVersionReport,
                     [this](const TNetPacket& p) { ShowFirmwareVersion(p); });
    link_->onMessage(Msg::DefaultsRestored, [this](const TNetPacket& p) { DefaultsRestored(p); });
    // The pages a controller's first answer loads, four ticks apart.
    link_->setLinkUpLoads({[this] { radioPage->btnRadioLoadClick(); },
                           [this] { antennaPage->btnAntennaLoadClick(); },
                           [this] { namesPage->btnLoadNamesClick(); },
                           [this] { segmentsPage->btnLoadSegmentsClick(); }});
    link_->addTickHook([this] { relayPage->TickPressCountdown(); });
    link_->setTakeover({[this] { frmUploader1->UploaderTick(); },
                        [this] { return frmUploader1->UploadActive(); },
                        [this](const QByteArray& bytes) { frmUploader1->ReceiveBytes(bytes); },
                        [this] { frmUploader1->PortLost(); }});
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

void TfmMain::FillPortList() {
    CommListBox->clear();
    CommListBox->addItems(link_->ports());
    CommListBox->insertItem(0, kDisable);
    CommListBox->setCurrentRow(0);
}

void TfmMain::RefreshPortList(const QStringList& ports) {
    const QStringList entries = QStringList{kDisable} + ports;
    // Only a change in the number of entries replaces the list, so a selection survives.
    if (CommListBox->count() != entries.size()) {
        CommListBox->clear();
        CommListBox->addItems(entries);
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
        relayPage->btnRelaySaveClick();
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

void TfmMain::ShowFirmwareVersion(const TNetPacket& packet) {
    const QByteArray text(reinterpret_cast<const char*>(packet.Payload.data()),
                          static_cast<qsizetype>(packet.Payload.size()));
    StatusPanel->setText(kFirmwareVersionPrefix + QString::fromUtf8(text));
}

void TfmMain::DefaultsRestored(const TNetPacket& p) {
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

// ---------------------------------------------------------------- firmware upload

bool TfmMain::UploadActive() const {
    return frmUploader1->UploadActive();
}

void TfmMain::SetUploadMode(bool uploading) {
    gbComm->setEnabled(!uploading);
    // The firmware page stays usable so that an upload can be cancelled; the frame locks its
    // own file and Start controls.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->widget(i) != firmwareSheet)
            PageControl1->widget(i)->setEnabled(!uploading);
    PageControl1->tabBar()->setEnabled(!uploading);
    link_->setUploadSpeed(uploading);
}

bool TfmMain::PortIsOpen() {
    return link_->isOpen();
}

SendResult TfmMain::SendRaw(const QByteArray& bytes) {
    return link_->sendRaw(bytes);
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
    const bool stop = dialogs().AskConfirmation(question);
    frmUploader1->HoldClock(false);
    if (!stop || !UploadActive())
        return;
    closeAfterUpload_ = true;
    frmUploader1->CancelUpload();
}

// ---------------------------------------------------------------- PageHost

void TfmMain::SendToDevice(Msg code, const Bytes& payload) {
    link_->send(code, payload);
}

void TfmMain::OnMessage(Msg code, std::function<void(const TNetPacket&)> handler) {
    link_->onMessage(code, std::move(handler));
}

void TfmMain::Log(const QString& line) {
    MsgMemo->appendPlainText(line);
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

int TfmMain::RadioIndex() const {
    return link_->radioIndex();
}

void TfmMain::ReportError(const QString& message) {
    dialogs().ReportError(message);
}
