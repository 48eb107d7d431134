#include "Uploader.h"

#include "Dialogs.h"
#include "FlashProgressBar.h"
#include "Frame.h"
#include "ModalDialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QColor ToColor(tq6::Rgb rgb) {
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void SetBackground(QWidget* w, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

TfrmUploader::TfrmUploader(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("frmUploader1"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    outer->addWidget(Panel1);
    auto* panelLayout = new QVBoxLayout(Panel1);

    gbFirmware = new QGroupBox(tr("Firmware Update"), Panel1);
    gbFirmware->setObjectName(QStringLiteral("gbFirmware"));
    panelLayout->addWidget(gbFirmware);
    auto* fwLayout = new QVBoxLayout(gbFirmware);

    GroupBox1 = new QGroupBox(QStringLiteral("Firmware File "), gbFirmware);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Named itself, or Qt would announce it by the enclosing box's title ("Firmware Update");
    // the caption's trailing blank is the design's and not part of the name.
    GroupBox1->setAccessibleName(GroupBox1->title().trimmed());
    fwLayout->addWidget(GroupBox1);
    auto* fileLayout = new QHBoxLayout(GroupBox1);

    edFilename = new QLineEdit(GroupBox1);
    edFilename->setObjectName(QStringLiteral("edFilename"));
    // Shows the chosen name only; what is loaded is the path the dialog returned, so the field
    // is read-only rather than inviting edits that would be ignored. It still takes focus, so
    // a screen reader can read it.
    edFilename->setReadOnly(true);
    edFilename->setAccessibleName(tr("Firmware file"));
    fileLayout->addWidget(edFilename, 1);

    btnLoadFile = new QPushButton(tr("Load"), GroupBox1);
    btnLoadFile->setObjectName(QStringLiteral("btnLoadFile"));
    btnLoadFile->setAccessibleName(tr("Load firmware file"));
    btnLoadFile->setAccessibleDescription(tr("Choose the firmware HEX file to upload"));
    fileLayout->addWidget(btnLoadFile);
    connect(btnLoadFile, &QPushButton::clicked, this, [this] { edFilenameClick(); });

    // What the chosen file holds, before Start; the file is read again at Start all the same.
    lblFileInfo = new QLabel(gbFirmware);
    lblFileInfo->setObjectName(QStringLiteral("lblFileInfo"));
    lblFileInfo->setTextFormat(Qt::PlainText);
    lblFileInfo->setWordWrap(true);
    lblFileInfo->setAlignment(Qt::AlignCenter);
    lblFileInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    lblFileInfo->hide();
    fwLayout->addWidget(lblFileInfo);

    btnStart = new QPushButton(tr("Start"), gbFirmware);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setAccessibleName(tr("Start upload"));
    btnStart->setAccessibleDescription(
        tr("Program the chosen file into the controller and verify it"));
    btnStart->setEnabled(false);
    fwLayout->addWidget(btnStart, 0, Qt::AlignHCenter);
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });

    // Only after an upload that ended inside the boot loader: it finishes that upload from
    // afar, without anybody pressing Program.
    btnResume = new QPushButton(tr("Resume"), gbFirmware);
    btnResume->setObjectName(QStringLiteral("btnResume"));
    btnResume->setAccessibleName(tr("Resume upload"));
    btnResume->setAccessibleDescription(QString::fromLatin1(tq6::texts::kResumeAdvice));
    btnResume->setToolTip(QString::fromLatin1(tq6::texts::kResumeAdvice));
    btnResume->hide();
    fwLayout->addWidget(btnResume, 0, Qt::AlignHCenter);
    connect(btnResume, &QPushButton::clicked, this, [this] { btnResumeClick(); });

    lblMessage = new QLabel(gbFirmware);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    // File names and the loader's faults are shown as they are, never as markup.
    lblMessage->setTextFormat(Qt::PlainText);
    // A long text (a refused file's fault, the cancel message) wraps onto further lines rather
    // than being cut at both ends or widening the window; the tool tip holds it too. No
    // accessible name of its own, so that screen readers read the text itself.
    lblMessage->setWordWrap(true);
    lblMessage->setMargin(5);
    lblMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    lblMessage->setMinimumWidth(1);
    SetBackground(lblMessage, ToColor(tq6::colours::kProgress));
    {
        QPalette pal = lblMessage->palette();
        pal.setColor(QPalette::WindowText, Qt::black); // readable on yellow, red and green
        lblMessage->setPalette(pal);
    }
    lblMessage->hide();
    fwLayout->addWidget(lblMessage);

    gbProgress = new QGroupBox(gbFirmware);
    gbProgress->setObjectName(QStringLiteral("gbProgress"));
    auto* progressLayout = new QHBoxLayout(gbProgress);
    pbProgress = new FlashProgressBar(gbProgress);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setRange(0, 100);
    pbProgress->setValue(30);
    pbProgress->setBarColor(ToColor(tq6::colours::kInitialBar));
    progressLayout->addWidget(pbProgress, 1);
    // Percent and time left of the phase, beside the bar.
    lblProgressInfo = new QLabel(gbProgress);
    lblProgressInfo->setObjectName(QStringLiteral("lblProgressInfo"));
    lblProgressInfo->setTextFormat(Qt::PlainText);
    lblProgressInfo->setMinimumWidth(
        lblProgressInfo->fontMetrics().horizontalAdvance(QStringLiteral("100 %, 00:00 left")));
    progressLayout->addWidget(lblProgressInfo);
    btnCancel = new QPushButton(tr("Cancel"), gbProgress);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAccessibleName(tr("Cancel upload"));
    btnCancel->setAccessibleDescription(
        tr("Stop after the current command; the controller stays in its boot loader"));
    btnCancel->hide();
    progressLayout->addWidget(btnCancel);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    gbProgress->hide();
    fwLayout->addWidget(gbProgress);
    fwLayout->addStretch(1);

    setTabOrder(edFilename, btnLoadFile);
    setTabOrder(btnLoadFile, btnStart);
    setTabOrder(btnStart, btnResume);
    setTabOrder(btnResume, btnCancel);
}

TfrmUploader::~TfrmUploader() = default;

void TfrmUploader::SetUpdate(tq6::FirmwareUpdate* update) {
    if (update_)
        disconnect(update_, nullptr, this, nullptr);
    update_ = update;
    if (!update)
        return;
    using tq6::FirmwareUpdate;
    connect(update, &FirmwareUpdate::uploadModeChanged, this, &TfrmUploader::LockForUpload);
    connect(update, &FirmwareUpdate::messageChanged, this, &TfrmUploader::ShowMessage);
    connect(update, &FirmwareUpdate::messageKindChanged, this, &TfrmUploader::ShowMessageKind);
    connect(update, &FirmwareUpdate::pageCountChanged, this, &TfrmUploader::ShowMessageText);
    connect(update, &FirmwareUpdate::messageCleared, lblMessage, &QWidget::hide);
    connect(update, &FirmwareUpdate::phaseEntered, this, &TfrmUploader::EnterPhase);
    connect(update, &FirmwareUpdate::progressChanged, this,
            [this](tq6::UploadPhase phase, int value, int) { ShowProgress(phase, value); });
    connect(update, &FirmwareUpdate::cancelOffered, this, &TfrmUploader::OfferCancel);
    connect(update, &FirmwareUpdate::logged, this,
            [this](const QString& line, tq6::LogLevel) { emit LogLine(line); });
    // A box the upload waits for: modal, answered before the upload goes on.
    connect(update, &FirmwareUpdate::uploadError, this,
            [this](const QString& text) { dialogs().ShowUploadError(text); });
    connect(update, &FirmwareUpdate::ended, this, [this](const tq6::UploadResult& result) {
        OfferResume(result);
        emit UploadEnded();
    });
}

void TfrmUploader::InitUploader() {
    if (update_)
        update_->forgetFile();
}

void TfrmUploader::HoldClock(bool held) {
    if (update_)
        update_->holdClock(held);
}

void TfrmUploader::CancelUpload() {
    if (update_)
        update_->requestCancel();
}

QString TfrmUploader::Progress() const {
    return update_ ? update_->progressText() : QString();
}

void TfrmUploader::SetFrameColor(const QColor& color) {
    SetBackground(gbFirmware, color);
}

Dialogs& TfrmUploader::dialogs() {
    if (dialogs_)
        return dialogs_();
    // A frame nobody gave dialogs to still asks the operator, over its own window.
    if (!ownDialogs_)
        ownDialogs_ = std::make_unique<ModalDialogs>(window());
    return *ownDialogs_;
}

void TfrmUploader::edFilenameClick() {
    const QString path = dialogs().AskFirmwareFile();
    if (path.isEmpty())
        return; // cancelled: nothing changes
    ChooseFile(path);
}

void TfrmUploader::ChooseFile(const QString& path) {
    if (!update_)
        return;
    update_->chooseFile(path);
    edFilename->setText(QFileInfo(path).fileName());
    edFilename->setToolTip(path);
    btnStart->setEnabled(true);
    // A file without any data would only erase the flash: it is not taken at all, so Start
    // cannot be pressed for it. A damaged file is still refused at Start, where it is read
    // again and the operator is told which record.
    if (ShowFileInfo(path) == tq6::HexLoadResult::NoData) {
        update_->forgetFile();
        btnStart->setEnabled(false);
    }
}

tq6::HexLoadResult::Status TfrmUploader::ShowFileInfo(const QString& path) {
    // A look at the file for the operator; a refused file still gets its full message at
    // Start, where the file is read again.
    tq6::HexImage image;
    const tq6::HexLoadResult result = image.LoadFile(path.toStdString());
    QString text;
    if (!result.ok()) {
        text = tr("Not a usable firmware file: %1").arg(QString::fromStdString(result.message));
    } else {
        const QFileInfo info(path);
        const std::uint32_t pages = (image.ImageExtent + tq6::kPageSize - 1) / tq6::kPageSize;
        text = tr("%1 bytes in the file; flash 0000 to %2, %3 %4")
                   .arg(info.size())
                   .arg(QString::fromStdString(tq6::HexWord(
                       static_cast<std::uint16_t>(image.ImageExtent ? image.ImageExtent - 1 : 0))))
                   .arg(pages)
                   .arg(pages == 1 ? tr("page") : tr("pages"));
    }
    lblFileInfo->setText(text);
    lblFileInfo->setVisible(true);
    return result.status;
}

void TfrmUploader::LoadHexFile(const QString& path) {
    tq6::HexImage image;
    const tq6::HexLoadResult result =
        update_ ? update_->loadFile(path) : image.LoadFile(path.toStdString());
    if (!result.ok())
        dialogs().ReportError(QString::fromStdString(result.message));
}

void TfrmUploader::btnStartClick() {
    // The file group and Start are disabled while an upload runs; this guards a call made
    // from code all the same.
    if (running_)
        return;
    running_ = true;
    if (update_)
        update_->start();
    else // nothing to upload over
        dialogs().ShowUploadError(QString::fromLatin1(tq6::texts::kNoPort));
    running_ = false;
}

void TfrmUploader::btnResumeClick() {
    if (running_ || !update_)
        return;
    running_ = true;
    tq6::UploadRequest request;
    request.resume = true;
    update_->start(request);
    running_ = false;
}

void TfrmUploader::OfferResume(const tq6::UploadResult& result) {
    btnResume->setVisible(result.resumable());
    if (result.resumable())
        emit LogLine(QString::fromLatin1(tq6::texts::kResumeAdvice) + ' ' +
                     tr("Press Resume on the Firmware page."));
}

void TfrmUploader::btnCancelClick() {
    CancelUpload();
    btnCancel->setEnabled(false); // once is enough; shows the request was taken
}

// --- what the update reports ---

void TfrmUploader::ShowMessage(const QString& text, tq6::MessageKind kind) {
    ShowMessageText(text);
    ShowMessageKind(kind);
    lblMessage->show();
}

void TfrmUploader::ShowMessageKind(tq6::MessageKind kind) {
    SetBackground(lblMessage, ToColor(tq6::MessageColour(kind)));
    // Colour alone does not reach everybody.
    lblMessage->setAccessibleDescription(kind == tq6::MessageKind::Failure   ? tr("failed")
                                         : kind == tq6::MessageKind::Success ? tr("succeeded")
                                                                             : tr("in progress"));
}

void TfrmUploader::ShowMessageText(const QString& text) {
    lblMessage->setText(text);
    lblMessage->setToolTip(text);
}

void TfrmUploader::EnterPhase(tq6::UploadPhase phase, int maximum) {
    pbProgress->setMaximum(maximum);
    pbProgress->setBarColor(ToColor(tq6::BarColour(phase)));
    const QString text = QString::fromLatin1(tq6::PhaseCaption(phase));
    if (text != gbProgress->title()) {
        phaseClock_.start();
        shownPercent_ = -1;
        lblProgressInfo->clear();
    }
    gbProgress->setTitle(text);
    pbProgress->setAccessibleDescription(text);
    emit PhaseChanged(text);
    // From the first phase of an upload until it gives the line back.
    gbProgress->show();
}

void TfrmUploader::ShowProgress(tq6::UploadPhase phase, int value) {
    pbProgress->setValue(value);
    // Called for every byte while verifying: the text changes with the percent only.
    const int maximum = pbProgress->maximum();
    if (maximum <= 0)
        return;
    const int percent = int(qint64(std::clamp(value, 0, maximum)) * 100 / maximum);
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    if (phase == tq6::UploadPhase::WaitingForPrompt) {
        lblProgressInfo->setText(tr("%1 s left").arg((maximum - value) / 20));
        return;
    }
    QString text = QStringLiteral("%1 %").arg(percent);
    const qint64 ms = phaseClock_.isValid() ? phaseClock_.elapsed() : 0;
    if (value > 0 && ms > 500) {
        const qint64 left = ms * (maximum - value) / value / 1000;
        text += tr(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    lblProgressInfo->setText(text);
}

void TfrmUploader::LockForUpload(bool on) {
    if (!on) {
        gbProgress->hide();
        lblMessage->show();
    }
    // gbFirmware itself stays enabled: a disabled group disables every child, and the Cancel
    // button inside gbProgress must stay usable. Locking its file group and Start keeps both
    // Load and Start out of reach for the whole upload, which is what the lock is for.
    GroupBox1->setEnabled(!on);
    btnStart->setEnabled(!on && fileChosen());
    if (on)
        btnResume->hide();
}

void TfrmUploader::OfferCancel(bool offered) {
    btnCancel->setEnabled(true);
    btnCancel->setVisible(offered);
}
