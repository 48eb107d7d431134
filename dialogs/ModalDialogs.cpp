/*
 * Implements the `Dialogs` interface for the running tool. Seven forms are created once in the
 * constructor as children of the main window, and each call fills its texts, sets focus and shows
 * the form modally through `ShowModal`, which turns the result into a plain answer. The file
 * dialogs, message boxes and the network address dialog are built fresh on the stack for each
 * call. Cancelling gives a default `DialogAnswer` or an empty string.
 */
#include "ModalDialogs.h"

#include "Confirm.h"
#include "ErrorBox.h"
#include "ErrorDlg.h"
#include "GetFreq.h"
#include "Input.h"
#include "NetworkAddress.h"
#include "Notifier.h"
#include "antennaname.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

// Each form is parented to the main window, which also owns and can destroy it.
ModalDialogs::ModalDialogs(QWidget* mainWindow)
    : mainWindow_(mainWindow), fmConfirm_(new TfmConfirm(mainWindow)),
      fmAntennaName_(new TfmAntennaName(mainWindow)), fmErrorBox_(new TfmErrorBox(mainWindow)),
      fmGetFreq_(new TfmGetFreq(mainWindow)), fmNotifier_(new TfmNotifier(mainWindow)),
      fmInput_(new TfmInput(mainWindow)), fmError_(new TfmError(mainWindow)) {}

// Deleted in reverse order of creation; when the main window has already destroyed a form, its
// `QPointer` is null and deleting null does nothing.
ModalDialogs::~ModalDialogs() {
    delete fmError_.data();
    delete fmInput_.data();
    delete fmNotifier_.data();
    delete fmGetFreq_.data();
    delete fmErrorBox_.data();
    delete fmAntennaName_.data();
    delete fmConfirm_.data();
}

// `FitText` runs before centring so the form is centred at its fitted size; the returned code is
// what callers compare with `mrOk` or `mrYes`.
int ModalDialogs::ShowModal(ModalForm* form) {
    form->FitText();
    form->CentreOnParent();
    return form->exec();
}

bool ModalDialogs::AskConfirmation(const QString& question) {
    fmConfirm_->Label1->setText(question);
    // Focus starts on No, matching the tab order the dialog sets.
    fmConfirm_->BitBtn1->setFocus();
    return ShowModal(fmConfirm_) == mrYes;
}

DialogAnswer ModalDialogs::AskAntennaName(int antenna, const QString& current) {
    // A name from the controller may be longer than the field takes; it starts cut to fit.
    fmAntennaName_->edName->setText(CutAntennaName(current));
    fmAntennaName_->gbName->setTitle("Name for Antenna #" + QString::number(antenna));
    fmAntennaName_->edName->setFocus();
    fmAntennaName_->edName->selectAll();
    // Cancel, Escape or the close box give a default answer: `accepted` false and empty text.
    if (ShowModal(fmAntennaName_) != mrOk)
        return {};
    // Only an accepted name is padded; the text typed in is not checked here.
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
    // Whatever the validator let through is returned as typed, including an empty string.
    if (ShowModal(fmGetFreq_) != mrOk)
        return {};
    return {true, fmGetFreq_->edFreq->text()};
}

void ModalDialogs::ShowNotice(const QString& message) {
    fmNotifier_->Msg->setText(message);
    // Notices come from the controller and can follow one another while one is open: the open
    // one shows the newer text and goes on waiting for its OK.
    if (fmNotifier_->isVisible()) {
        // An open notice only has its text refitted; it is not shown or centred again.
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
    // The box is made for each call, titled like the main window, or untitled when that window is
    // gone.
    QMessageBox box(QMessageBox::Critical, mainWindow_ ? mainWindow_->windowTitle() : QString(),
                    message, QMessageBox::Ok, mainWindow_);
    box.setObjectName("errorMessage");
    box.setTextFormat(Qt::PlainText); // the message may quote what the operator typed
    box.exec();
}

QString ModalDialogs::AskFirmwareFile() {
    QFileDialog dialog(mainWindow_, QObject::tr("Open firmware file"));
    dialog.setObjectName("OpenDialog");
    // The first filter lists only .hex files whose names start with TQ, while the second lists
    // everything.
    dialog.setNameFilters({QStringLiteral("TQ-6*.hex (TQ*.hex)"), QObject::tr("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("hex"));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Cancelling, or accepting with nothing selected, gives an empty string, which callers take as
    // cancelled.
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

// Shared by the backup and configuration file questions, which differ only in title and object
// name; for saving any name is accepted and ".json" is added when none is typed, and for opening
// the file must already exist.
QString ModalDialogs::AskJsonFile(bool forSaving, const QString& title, const char* name) {
    QFileDialog dialog(mainWindow_, title);
    dialog.setObjectName(QLatin1String(name));
    dialog.setNameFilters(
        {QObject::tr("Configuration backups (*.json)"), QObject::tr("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString ModalDialogs::AskBackupFile(bool forSaving) {
    return forSaving
               ? AskJsonFile(true, QObject::tr("Save configuration backup"), "SaveBackupDialog")
               : AskJsonFile(false, QObject::tr("Restore configuration backup"),
                             "OpenBackupDialog");
}

QString ModalDialogs::AskConfigurationFile(bool forSaving) {
    return forSaving
               ? AskJsonFile(true, QObject::tr("Save configuration as"), "SaveConfigurationDialog")
               : AskJsonFile(false, QObject::tr("Open configuration"), "OpenConfigurationDialog");
}

SaveChoice ModalDialogs::AskSaveChanges(const QString& question) {
    QMessageBox box(QMessageBox::Warning, QObject::tr("Unsaved changes"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, mainWindow_);
    box.setObjectName("SaveChangesBox");
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    // Escape is mapped to Cancel; the default branch also covers the close box and any other
    // result.
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    default:
        return SaveChoice::Cancel;
    }
}

QString ModalDialogs::AskNetworkAddress() {
    // Every widget below is a child of this stack dialog and goes away with it when the method
    // returns.
    QDialog dialog(mainWindow_);
    dialog.setObjectName("NetworkPortDialog");
    dialog.setWindowTitle(QObject::tr("Add Network Port"));
    auto* prompt = new QLabel(QObject::tr("&Address of the controller's port on a ser2net "
                                          "server:"),
                              &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("edNetworkAddress");
    edit->setAccessibleName(QObject::tr("Network port address"));
    edit->setAccessibleDescription(QString::fromLatin1(tq6::kNetworkAddressSyntax));
    edit->setPlaceholderText(QStringLiteral("rfc2217://127.0.0.1:3001"));
    prompt->setBuddy(edit);
    auto* syntax = new QLabel(
        QObject::tr("%1\nrfc2217: the tool sets the line speed and can update the firmware.\n"
                    "tcp: raw, the line settings are ser2net's; no firmware update.")
            .arg(QString::fromLatin1(tq6::kNetworkAddressSyntax)),
        &dialog);
    syntax->setObjectName("lblNetworkSyntax");
    syntax->setTextFormat(Qt::PlainText);
    auto* problem = new QLabel(&dialog);
    problem->setObjectName("lblNetworkAddressProblem");
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName("NetworkPortButtons");
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName("btnNetworkAddressOk");
    ok->setText(QObject::tr("&Add"));
    ok->setAccessibleName(QObject::tr("Add network port"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Add takes only a well-formed address; the line below the field says what is wrong.
    const auto check = [edit, ok, problem] {
        const std::string text = edit->text().trimmed().toStdString();
        std::string error;
        const bool valid = !text.empty() && tq6::ParseNetworkAddress(text, &error).has_value();
        ok->setEnabled(valid);
        problem->setText(text.empty() || valid ? QString() : QString::fromStdString(error));
    };
    QObject::connect(edit, &QLineEdit::textChanged, &dialog, check);
    // Run once before showing, so Add starts disabled for the empty field.
    check();
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    layout->addWidget(syntax);
    layout->addWidget(problem);
    layout->addWidget(buttons);
    // The dialog is at least 420 pixels wide, or wider when its content asks for more.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(420, 0)));
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Returned trimmed, the same text that `check` validated.
    return edit->text().trimmed();
}
