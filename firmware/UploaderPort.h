#pragma once

#include "UploadHost.h"

#include <QByteArray>

// What the firmware frame needs of the main window's serial port. The main window implements
// it; tests and benchmarks put a fake boot loader behind it.
class UploaderPort {
public:
    virtual ~UploaderPort() = default;

    // true: lock the port list and the pages and run the port at 19200 baud; false: unlock and
    // go back to 57600 baud. The port stays open and keeps its other line settings.
    virtual void SetUploadMode(bool on) = 0;
    virtual bool PortIsOpen() = 0;
    // Whether the port's speed can be set for the boot loader (not over raw TCP).
    virtual bool PortCanChangeSpeed() { return true; }
    // Writes all bytes in one write. NotOpen when the port is closed (nothing written), Error
    // when the write itself fails.
    virtual tq6::SendResult SendRaw(const QByteArray& bytes) = 0;
};
