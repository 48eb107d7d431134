#pragma once

#include "UploadEngine.h"
#include "UploaderPort.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <functional>
#include <memory>

class Dialogs;
class FlashProgressBar;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The Firmware page's frame: choose a HEX file, then program and verify it through the
// controller's boot loader. The dialogue itself lives in tq6::UploadEngine; this frame gives
// it its controls, event processing and the main window's port.
//
// Wiring by the main window:
//  - SetPort() with its UploaderPort, SetDialogs() with the operator's dialogs;
//  - the link's 50 ms tick calls UploaderTick() first on every tick and does nothing else
//    while UploadActive();
//  - the link hands every received chunk to ReceiveBytes() while UploadActive(), and tells
//    PortLost() when the port's device went away;
//  - closing while UploadActive(): ask, then CancelUpload() and close once UploadEnded().
class TfrmUploader : public QFrame, private tq6::UploadHost {
    Q_OBJECT

public:
    explicit TfrmUploader(QWidget* parent = nullptr);
    ~TfrmUploader() override;

    void InitUploader();
    // Background of gbFirmware.
    void SetFrameColor(const QColor& color);
    void SetPort(UploaderPort* port) { port_ = port; }
    // The operator's dialogs: the file-open dialog, the upload errors, the loader's messages.
    void SetDialogs(std::function<Dialogs&()> dialogs) { dialogs_ = std::move(dialogs); }

    // Start: runs a whole upload and returns when it has ended.
    void btnStartClick();

    bool UploadActive() const { return engine_.UploadActive(); }
    void ReceiveBytes(const QByteArray& chunk);
    void UploaderTick() { engine_.UploaderTick(); }
    // The port's device went away; a running upload ends at once.
    void PortLost() { engine_.PortLost(); }
    // While the operator answers a question in the middle of an upload, its waits stand still.
    void HoldClock(bool held) { engine_.HoldClock(held); }
    // Ends a running upload between two commands, leaving the controller in its boot loader.
    void CancelUpload() { engine_.RequestCancel(); }
    // How far the last upload came, for the log of one that was stopped.
    QString Progress() const { return QString::fromStdString(engine_.Progress()); }

    // Reads the file into the image; a file that is missing, unreadable or refused is reported
    // in an error message box and leaves the image as it was.
    void LoadHexFile(const QString& path);

signals:
    // After every ending of an upload that took the locks, once its last text is shown.
    void UploadEnded();
    // The phase named in gbProgress's caption.
    void PhaseChanged(const QString& caption);
    // A line for the message log: an upload's start, its end, and what exactly failed.
    void LogLine(const QString& line);

private:
    // Load (btnLoadFile; the design names the handler after the file name field): the
    // file-open dialog, then ChooseFile().
    void edFilenameClick();
    void btnCancelClick();
    // What a successful choice in the open dialog does: records the path (the file is read at
    // Start), shows the name and enables Start.
    void ChooseFile(const QString& path);
    tq6::HexLoadResult::Status ShowFileInfo(const QString& path);
    Dialogs& dialogs();

    // Controls, named as on the form
    QFrame* Panel1 = nullptr;
    QGroupBox* gbFirmware = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* edFilename = nullptr;
    QPushButton* btnLoadFile = nullptr;
    QPushButton* btnStart = nullptr;
    QLabel* lblMessage = nullptr;
    QGroupBox* gbProgress = nullptr;
    FlashProgressBar* pbProgress = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblFileInfo = nullptr;     // size, flash range and pages of the chosen file
    QLabel* lblProgressInfo = nullptr; // percent and time left of the phase
    QElapsedTimer phaseClock_;
    int shownPercent_ = -1;

    // tq6::UploadHost
    bool portIsOpen() override;
    tq6::SendResult sendRaw(const tq6::Bytes& bytes) override;
    bool lineCanChangeSpeed() override;
    void setUploadMode(bool on) override;
    void waitForEvents() override;
    void processPendingEvents() override;
    void showUploadError(const std::string& text) override;
    void setMessageText(const std::string& text) override;
    void setMessageColour(tq6::Rgb colour) override;
    void setMessageVisible(bool visible) override;
    void setProgressCaption(const std::string& caption) override;
    void setProgressMaximum(int maximum) override;
    void setProgressValue(int value) override;
    void setProgressColour(tq6::Rgb colour) override;
    void setProgressVisible(bool visible) override;
    void setFirmwareGroupEnabled(bool enabled) override;
    void setCancelVisible(bool visible) override;
    void uploadEnded() override;
    void log(const std::string& line) override;

    tq6::UploadEngine engine_{*this};
    UploaderPort* port_ = nullptr;
    std::function<Dialogs&()> dialogs_;
    std::unique_ptr<Dialogs> ownDialogs_;
    bool running_ = false;
};
