/*
 * Locks the window while a firmware upload runs and turns a close during one into a cancel
 * followed by a later close. lock() follows the update's upload-mode signal; mayClose() asks the
 * operator, holding the upload's clock meanwhile, and sets the flag that uploadEnded() acts on.
 */
#include "UploadLock.h"

#include "Dialogs.h"
#include "FirmwareUpdate.h"

#include <QTabBar>
#include <QTabWidget>

UploadLock::UploadLock(tq6::FirmwareUpdate& update, Window window, QObject* parent)
    : QObject(parent), update_(update), window_(std::move(window)) {
    connect(&update_, &tq6::FirmwareUpdate::uploadModeChanged, this, &UploadLock::lock);
}

bool UploadLock::active() const {
    return update_.active();
}

// The Firmware page stays enabled, but the tab bar is disabled with the rest, so the shown tab
// cannot change.
void UploadLock::lock(bool uploading) {
    window_.connection->setEnabled(!uploading);
    for (int i = 0; i < window_.pages->count(); ++i)
        if (window_.pages->widget(i) != window_.firmwarePage)
            window_.pages->widget(i)->setEnabled(!uploading);
    window_.pages->tabBar()->setEnabled(!uploading);
}

bool UploadLock::mayClose() {
    if (!active())
        return true;
    // A close already asked for is waiting on the cancel: it is refused without asking again.
    if (closeAfterUpload_)
        return false;
    const QString question = "A firmware update is running. Stop it and close? The controller "
                             "stays in its boot loader until a new update.";
    // The upload's waits stand still while the operator reads: bytes that arrive meanwhile
    // are still taken, and "No" lets the upload carry on however long the answer took.
    update_.holdClock(true);
    const bool stop = window_.dialogs().AskConfirmation(question);
    update_.holdClock(false);
    // If the upload ended while the question was shown, the window stays open and no close is
    // queued.
    if (!stop || !active())
        return false;
    closeAfterUpload_ = true;
    update_.requestCancel();
    return false;
}

void UploadLock::uploadEnded() {
    if (closeAfterUpload_)
        QMetaObject::invokeMethod(window_.window, &QWidget::close, Qt::QueuedConnection);
}
