#pragma once

#include "Frame.h"
#include "LinkMonitor.h"
#include "MessageCodes.h"
#include "PageHost.h"
#include "RxPath.h"
#include "UploaderPort.h"

#include <QMainWindow>
#include <QSerialPort>
#include <QStringList>
#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class RadioPage;
class NamesPage;
class AntennaPage;
class RelayPage;
class SegmentsPage;
class TfrmUploader;

// The main window: owns the serial port, the 50 ms timer, the receive path, the link state and
// every page, and wires them together.
class TfmMain : public QMainWindow, public PageHost, public UploaderPort {
    Q_OBJECT
public:
    struct Options {
        // Ports that join the list after the enumerated ones and stay there on every refresh.
        QStringList extraPorts;
        // Replaces the system's port enumeration (tests).
        std::function<QStringList()> enumeratePorts;
        // Program file the settings path derives from; the running executable when empty.
        QString programPath;
        // Also receives every line of the message log (a log file, standard error).
        std::function<void(const QString&)> logSink;
    };

    explicit TfmMain(Options options = {}, QWidget* parent = nullptr);
    ~TfmMain() override;

    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    // Link
    std::uint8_t CurrentDeviceAddress() const;
    void SendDeviceMessage(std::uint8_t address, std::uint8_t code, const tq6::Bytes& payload);
    void WriteFrame(const std::string& frame);
    void ParseData(const std::string& line);
    void SerialRxData();
    void FillPortList();
    void CommListBoxClick();
    void Timer1Timer();
    void ShowLinkState();
    void WaitTicks(int n);
    // Chooses a port by its text as if the operator had clicked it; false if it is not listed.
    bool ChoosePort(const QString& device);

    // UploaderPort
    void SetUploadMode(bool uploading) override;
    bool PortIsOpen() override { return Serial.isOpen(); }
    tq6::SendResult SendRaw(const QByteArray& bytes) override;

    // PageHost
    void SendToDevice(tq6::Msg code, const tq6::Bytes& payload) override;
    void Log(const QString& line) override;
    Dialogs& dialogs() override;
    int RadioIndex() const override;
    QString IniPath() const override { return iniPath_; }
    void ReportError(const QString& message) override;

    static QString IniPathFor(const QString& programPath);
    static inline const QString kWindowCaption = QStringLiteral("TQ-6 Halvorn Configuration v1.1");
    static inline const QString kFirmwareVersionPrefix = QStringLiteral("TQ-6 Firmware Version:  ");

    tq6::LinkMonitor link;
    const tq6::TNetPacket& Packet() const { return packet_; }
    const tq6::RxAssembler& RxPath() const { return rx_; }

    // Controls
    QGroupBox* gbComm;
    QLabel* ledComm;
    QLabel* lblComm;
    QListWidget* CommListBox;
    QPushButton* BitBtn1;
    QGroupBox* gbMessages;
    QPlainTextEdit* MsgMemo;
    QTabWidget* PageControl1;
    QLabel* StatusPanel;
    QTimer* Timer1;
    QSerialPort Serial;

    RadioPage* radioPage;
    NamesPage* namesPage;
    AntennaPage* antennaPage;
    RelayPage* relayPage;
    SegmentsPage* segmentsPage;
    QWidget* firmwareSheet;
    TfrmUploader* frmUploader1;

    QStringList PortList;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void buildWindow();
    QStringList enumeratedPorts() const;
    void onReadyRead();
    void LinkUp();
    void ShowFirmwareVersion(const tq6::Bytes& payload);
    void DefaultsRestored(const tq6::TNetPacket& packet);
    bool UploadActive() const;
    void ShowUploadError(const QString& message);
    void ReportOpenFailure(const QString& device);
    void onPortError(QSerialPort::SerialPortError error);
    void CloseLostPort(const QString& reason);
    // Changes the line speed only after every byte handed to the port has left at the old one.
    void SetLineSpeed(qint32 baud);

    Options options_;
    QString iniPath_;
    Dialogs* dialogs_ = nullptr;
    tq6::RxAssembler rx_;
    tq6::TNetPacket packet_;
    QByteArray rxQueue_;
    bool rxScheduled_ = false;
    bool shown_ = false;
    bool closeAfterUpload_ = false;
    QString device_; // the port last opened, for log lines about its link
    bool lostPortPending_ = false;
    quint64 portOpenings_ = 0;
    std::optional<bool> lowLatencyBefore_;
};
