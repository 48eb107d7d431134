#pragma once

#include "FirmwareUpdate.h"
#include "UploadLook.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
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
// controller's boot loader. The update itself (tq6::FirmwareUpdate) runs over the link and
// reports what happens; this frame shows it in its controls and asks the operator.
//
// Wiring by the main window:
//  - SetUpdate() with the update over its link, SetDialogs() with the operator's dialogs;
//  - closing while UploadActive(): ask, then CancelUpload() and close once UploadEnded().
class TfrmUploader : public QFrame {
    Q_OBJECT

public:
    explicit TfrmUploader(QWidget* parent = nullptr);
    ~TfrmUploader() override;

    void InitUploader();
    // Background of gbFirmware.
    void SetFrameColor(const QColor& color);
    // The update this frame starts and shows; the frame follows its signals from now on.
    void SetUpdate(tq6::FirmwareUpdate* update);
    // The operator's dialogs: the file-open dialog, the upload errors, the loader's messages.
    void SetDialogs(std::function<Dialogs&()> dialogs) { dialogs_ = std::move(dialogs); }

    // Start: runs a whole upload and returns when it has ended.
    void btnStartClick();

    bool UploadActive() const { return update_ && update_->active(); }
    // While the operator answers a question in the middle of an upload, its waits stand still.
    void HoldClock(bool held);
    // Ends a running upload between two commands, leaving the controller in its boot loader.
    void CancelUpload();
    // How far the last upload came, for the log of one that was stopped.
    QString Progress() const;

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
    // Resume: the last upload again from "P", without waiting for the prompt.
    void btnResumeClick();
    // Shows Resume after an upload that ended inside the boot loader, and says what it does.
    void OfferResume(const tq6::UploadResult& result);
    // What a successful choice in the open dialog does: records the path (the file is read at
    // Start), shows the name and enables Start.
    void ChooseFile(const QString& path);
    tq6::HexLoadResult::Status ShowFileInfo(const QString& path);
    Dialogs& dialogs();

    // What the update reports, shown.
    void ShowMessage(const QString& text, tq6::MessageKind kind);
    void ShowMessageText(const QString& text);
    void ShowMessageKind(tq6::MessageKind kind);
    void EnterPhase(tq6::UploadPhase phase, int maximum);
    void ShowProgress(tq6::UploadPhase phase, int value);
    // An upload took the line (true) or gave it back (false): the file group and Start are
    // locked meanwhile; at the end the progress goes and the last message stays.
    void LockForUpload(bool on);
    void OfferCancel(bool offered);

    // Controls, named as on the form
    QFrame* Panel1 = nullptr;
    QGroupBox* gbFirmware = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* edFilename = nullptr;
    QPushButton* btnLoadFile = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnResume = nullptr; // shown only after an upload that can be resumed
    QLabel* lblMessage = nullptr;
    QGroupBox* gbProgress = nullptr;
    FlashProgressBar* pbProgress = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblFileInfo = nullptr;     // size, flash range and pages of the chosen file
    QLabel* lblProgressInfo = nullptr; // percent and time left of the phase
    QElapsedTimer phaseClock_;
    int shownPercent_ = -1;

    QPointer<tq6::FirmwareUpdate> update_;
    bool fileChosen() const { return update_ && update_->fileChosen(); }
    std::function<Dialogs&()> dialogs_;
    std::unique_ptr<Dialogs> ownDialogs_;
    bool running_ = false;
};
