#include "ModalDialogs.h"

#include "Confirm.h"
#include "ErrorBox.h"
#include "ErrorDlg.h"
#include "GetFreq.h"
#include "Input.h"
#include "Notifier.h"
#include "antennaname.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

ModalDialogs::ModalDialogs(QWidget* mainWindow)
    : mainWindow_(mainWindow), fmConfirm_(new TfmConfirm(mainWindow)),
      fmAntennaName_(new TfmAntennaName(mainWindow)), fmErrorBox_(new TfmErrorBox(mainWindow)),
      fmGetFreq_(new TfmGetFreq(mainWindow)), fmNotifier_(new TfmNotifier(mainWindow)),
      fmInput_(new TfmInput(mainWindow)), fmError_(new TfmError(mainWindow)) {}

ModalDialogs::~ModalDialogs() {
    delete fmError_.data();
    delete fmInput_.data();
    delete fmNotifier_.data();
    delete fmGetFreq_.data();
    delete fmErrorBox_.data();
    delete fmAntennaName_.data();
    delete fmConfirm_.data();
}

int ModalDialogs::ShowModal(ModalForm* form) {
    form->FitText();
    form->CentreOnParent();
    return form->exec();
}

bool ModalDialogs::AskConfirmation(const QString& question) {
    fmConfirm_->Label1->setText(question);
    fmConfirm_->BitBtn1->setFocus();
    return ShowModal(fmConfirm_) == mrYes;
}

DialogAnswer ModalDialogs::AskAntennaName(int antenna, const QString& current) {
    // A name from the controller may be longer than the field takes; it starts cut to fit.
    fmAntennaName_->edName->setText(CutAntennaName(current));
    fmAntennaName_->gbName->setTitle("Name for Antenna #" + QString::number(antenna));
    fmAntennaName_->edName->setFocus();
    fmAntennaName_->edName->selectAll();
    if (ShowModal(fmAntennaName_) != mrOk)
        return {};
    return {true, PadAntennaName(fmAntennaName_->edName->text())};
}

void ModalDialogs::ShowErrorBox(const QString& message) {
    fmErrorBox_->lblErrorMsg->setText(message);
    fmErrorBox_->BitBtn1->setFocus();
    ShowModal(fmErrorBox_);
}

DialogAnswer ModalDialogs::AskSegmentLimit(const QString& bandName, const QString& current) {
    fmGetFreq_->edFreq->setText(current);
    fmGetFreq_->Label2->setText("Enter top limit for " + bandName);
    fmGetFreq_->edFreq->setFocus();
    if (ShowModal(fmGetFreq_) != mrOk)
        return {};
    return {true, fmGetFreq_->edFreq->text()};
}

void ModalDialogs::ShowNotice(const QString& message) {
    fmNotifier_->Msg->setText(message);
    // Notices come from the controller and can follow one another while one is open: the open
    // one shows the newer text and goes on waiting for its OK.
    if (fmNotifier_->isVisible()) {
        fmNotifier_->FitText();
        return;
    }
    fmNotifier_->BitBtn1->setFocus();
    ShowModal(fmNotifier_);
}

DialogAnswer ModalDialogs::AskText(const QString& prompt, const QString& initial) {
    fmInput_->lblPrompt->setText(prompt);
    fmInput_->edInput->setText(initial);
    fmInput_->edInput->setFocus();
    if (ShowModal(fmInput_) != mrOk)
        return {};
    return {true, fmInput_->edInput->text()};
}

void ModalDialogs::ShowUploadError(const QString& message) {
    fmError_->Label1->setText(message);
    fmError_->btnOk->setFocus();
    ShowModal(fmError_);
}

void ModalDialogs::ReportError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, mainWindow_ ? mainWindow_->windowTitle() : QString(),
                    message, QMessageBox::Ok, mainWindow_);
    box.setObjectName("errorMessage");
    box.setTextFormat(Qt::PlainText); // the message may quote what the operator typed
    box.exec();
}

QString ModalDialogs::AskFirmwareFile() {
    QFileDialog dialog(mainWindow_, QObject::tr("Open firmware file"));
    dialog.setObjectName("OpenDialog");
    dialog.setNameFilters({QStringLiteral("TQ-6*.hex (TQ*.hex)"), QObject::tr("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("hex"));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString ModalDialogs::AskLogFile() {
    QFileDialog dialog(mainWindow_, QObject::tr("Save the message log"));
    dialog.setObjectName("SaveLogDialog");
    dialog.setNameFilters({QObject::tr("Text files (*.txt *.log)"), QObject::tr("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString ModalDialogs::AskBackupFile(bool forSaving) {
    QFileDialog dialog(mainWindow_, forSaving ? QObject::tr("Save configuration backup")
                                              : QObject::tr("Restore configuration backup"));
    dialog.setObjectName(forSaving ? "SaveBackupDialog" : "OpenBackupDialog");
    dialog.setNameFilters(
        {QObject::tr("Configuration backups (*.json)"), QObject::tr("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
