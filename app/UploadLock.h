#pragma once

#include <QObject>
#include <functional>

class Dialogs;
class QTabWidget;
class QWidget;

namespace tq6 {
class FirmwareUpdate;
}

// A firmware update's hold on the window. While an upload has the line, the port list and
// every page but the Firmware page are locked (that page stays usable so that the upload can
// be cancelled; its frame locks its own file and Start controls). Closing the window meanwhile
// asks first: leaving would strand the controller in its boot loader with half-written flash.
class UploadLock : public QObject {
    Q_OBJECT
public:
    struct Window {
        QWidget* window = nullptr; // closed once a stopped upload has ended
        QWidget* connection = nullptr;
        QTabWidget* pages = nullptr;
        QWidget* firmwarePage = nullptr;
        std::function<Dialogs&()> dialogs;
    };

    UploadLock(tq6::FirmwareUpdate& update, Window window, QObject* parent = nullptr);

    bool active() const;
    // For the window's close event: true when it may close now. During an upload, asks whether
    // to stop it; "yes" stops it at its next command, and the window closes once it has ended.
    bool mayClose();
    // The upload has ended: closes the window if the operator asked to while it ran.
    void uploadEnded();

private:
    void lock(bool uploading);

    tq6::FirmwareUpdate& update_;
    Window window_;
    bool closeAfterUpload_ = false;
};
