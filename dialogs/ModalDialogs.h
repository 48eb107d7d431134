#pragma once

#include "Confirm.h"
#include "Dialogs.h"
#include "ErrorBox.h"
#include "ErrorDlg.h"
#include "GetFreq.h"
#include "Input.h"
#include "Notifier.h"
#include "antennaname.h"

#include <QPointer>
#include <QWidget>

// The seven dialogs, each created once at start-up and reused, shown modally over the main
// window. Every operation sets all of its dialog's texts, so nothing carries over between calls.
class ModalDialogs : public Dialogs {
public:
    explicit ModalDialogs(QWidget* mainWindow);
    ~ModalDialogs() override;
    ModalDialogs(const ModalDialogs&) = delete;
    ModalDialogs& operator=(const ModalDialogs&) = delete;

    bool AskConfirmation(const QString& question) override;
    DialogAnswer AskAntennaName(int antenna, const QString& current) override;
    void ShowErrorBox(const QString& message) override;
    DialogAnswer AskSegmentLimit(const QString& bandName, const QString& current) override;
    void ShowNotice(const QString& message) override;
    DialogAnswer AskText(const QString& prompt, const QString& initial) override;
    void ShowUploadError(const QString& message) override;
    void ReportError(const QString& message) override;
    QString AskFirmwareFile() override;
    QString AskBackupFile(bool forSaving) override;
    QString AskConfigurationFile(bool forSaving) override;
    SaveChoice AskSaveChanges(const QString& question) override;
    QString AskLogFile() override;
    QString AskNetworkAddress() override;

    TfmConfirm* fmConfirm() const { return fmConfirm_; }
    TfmAntennaName* fmAntennaName() const { return fmAntennaName_; }
    TfmErrorBox* fmErrorBox() const { return fmErrorBox_; }
    TfmGetFreq* fmGetFreq() const { return fmGetFreq_; }
    TfmNotifier* fmNotifier() const { return fmNotifier_; }
    TfmInput* fmInput() const { return fmInput_; }
    TfmError* fmError() const { return fmError_; }

private:
    static int ShowModal(ModalForm* form);
    // A backup file chosen to open or to save, in a dialog with `title` and object name `name`.
    QString AskJsonFile(bool forSaving, const QString& title, const char* name);

    QPointer<QWidget> mainWindow_;

    // Children of the main window; the pointers clear themselves should it go first.
    QPointer<TfmConfirm> fmConfirm_;
    QPointer<TfmAntennaName> fmAntennaName_;
    QPointer<TfmErrorBox> fmErrorBox_;
    QPointer<TfmGetFreq> fmGetFreq_;
    QPointer<TfmNotifier> fmNotifier_;
    QPointer<TfmInput> fmInput_;
    QPointer<TfmError> fmError_;
};
