#include "FirmwareUpdate.h"

#include "DeviceLink.h"

#include <QCoreApplication>

namespace tq6 {

FirmwareUpdate::FirmwareUpdate(DeviceLink& link, QObject* parent) : QObject(parent), link_(&link) {
    setObjectName(QStringLiteral("FirmwareUpdate"));
    link.setTakeover(
        {[this] { engine_.UploaderTick(); }, [this] { return engine_.UploadActive(); },
         [this](const QByteArray& b) { engine_.ReceiveBytes(Bytes(b.begin(), b.end())); },
         [this] { engine_.PortLost(); }});
}

FirmwareUpdate::~FirmwareUpdate() {
    // The link may already be gone when both belong to the same window.
    if (link_)
        link_->setTakeover({});
}

void FirmwareUpdate::chooseFile(const QString& path) {
    engine_.ChooseFile(path.toStdString());
}

void FirmwareUpdate::forgetFile() {
    engine_.ForgetFile();
}

HexLoadResult FirmwareUpdate::loadFile(const QString& path) {
    return engine_.LoadHexFile(path.toStdString());
}

UploadResult FirmwareUpdate::start(UploadRequest request) {
    const UploadResult result = engine_.Start(request);
    cancelRequested_ = false;
    return result;
}

UploadResult FirmwareUpdate::run(const QString& path, UploadRequest request) {
    chooseFile(path);
    return start(request);
}

void FirmwareUpdate::requestCancel() {
    cancelRequested_ = true;
    engine_.RequestCancel();
}

void FirmwareUpdate::passOnCancel() {
    // The dialogue takes a cancel only once it waits for the prompt; one asked for while the
    // file was read is passed on then.
    if (cancelRequested_)
        engine_.RequestCancel();
}

// --- the line ---

bool FirmwareUpdate::portIsOpen() {
    return link_ && link_->isOpen();
}

bool FirmwareUpdate::lineCanChangeSpeed() {
    return !link_ || link_->canChangeSpeed();
}

std::string FirmwareUpdate::fixedSpeedReason() {
    return link_ ? link_->fixedSpeedReason() : std::string();
}

SendResult FirmwareUpdate::sendRaw(const Bytes& bytes) {
    if (!link_)
        return SendResult::NotOpen;
    return link_->sendRaw(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

void FirmwareUpdate::setUploadMode(bool on) {
    // What must not change is locked before the line changes its speed, and unlocked once it
    // is back.
    emit uploadModeChanged(on);
    if (link_)
        link_->setUploadSpeed(on);
}

void FirmwareUpdate::waitForEvents() {
    // Sleeps until something arrives; the link's 50 ms tick guarantees a wake-up.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    passOnCancel();
}

void FirmwareUpdate::processPendingEvents() {
    QCoreApplication::processEvents();
    passOnCancel();
}

void FirmwareUpdate::showUploadError(const std::string& text) {
    emit uploadError(QString::fromStdString(text));
}

// --- what happens ---

void FirmwareUpdate::clearMessage() {
    emit messageCleared();
}

void FirmwareUpdate::showMessage(const std::string& text, MessageKind kind) {
    emit messageChanged(QString::fromStdString(text), kind);
}

void FirmwareUpdate::setMessageKind(MessageKind kind) {
    emit messageKindChanged(kind);
}

void FirmwareUpdate::showPageCount(const std::string& text) {
    emit pageCountChanged(QString::fromStdString(text));
}

void FirmwareUpdate::enterPhase(UploadPhase phase, int maximum) {
    phase_ = phase;
    emit phaseEntered(phase, maximum);
}

void FirmwareUpdate::phaseProgress(UploadPhase phase, int value, int maximum) {
    emit progressChanged(phase, value, maximum);
}

void FirmwareUpdate::progressComplete(int total) {
    emit phaseCompleted(phase_, total);
}

void FirmwareUpdate::offerCancel(bool offered) {
    emit cancelOffered(offered);
}

void FirmwareUpdate::uploadEnded() {
    if (engine_.LastResult())
        emit ended(*engine_.LastResult());
}

void FirmwareUpdate::logLine(const std::string& line, LogLevel level) {
    emit logged(QString::fromStdString(line), level);
}

} // namespace tq6
