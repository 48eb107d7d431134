#pragma once

#include "Frame.h"
#include "MessageCodes.h"

#include <QString>

class Dialogs;

// What a page needs from the main window. Pages never see the window itself, so each page can
// be tested on its own with a recording host.
class PageHost {
public:
    virtual ~PageHost() = default;

    // Sends one device message to the radio chosen on the Radio page; dropped silently while
    // no port is open.
    virtual void SendToDevice(tq6::Msg code, const tq6::Bytes& payload) = 0;
    // Adds one line at the end of the message log.
    virtual void Log(const QString& line) = 0;
    virtual Dialogs& dialogs() = 0;
    // Position chosen in cbRadioNumber, counted from 0; -1 when none is chosen.
    virtual int RadioIndex() const = 0;
    // Settings file that holds the operator's relay names.
    virtual QString IniPath() const = 0;
    // Shows an error that abandoned an operation; the tool keeps running.
    virtual void ReportError(const QString& message) = 0;
};
