#pragma once

#include "Frame.h"
#include "IniFile.h"
#include "MessageCodes.h"

#include <QString>
#include <functional>

class Dialogs;

// What a page needs from the main window. Pages never see the window itself, so each page can
// be tested on its own with a recording host.
class PageHost {
public:
    virtual ~PageHost() = default;

    // Sends one device message to the radio chosen on the Radio page; dropped silently while
    // no port is open.
    virtual void SendToDevice(tq6::Msg code, const tq6::Bytes& payload) = 0;
    // Replies with `code` for the chosen radio also go to `handler`, each with its own copy.
    virtual void OnMessage(tq6::Msg code, std::function<void(const tq6::TNetPacket&)> handler) = 0;
    // Adds one line at the end of the message log.
    virtual void Log(const QString& line) = 0;
    virtual Dialogs& dialogs() = 0;
    // The radio being worked on, counted from 0 ("Radio 1"); -1 when none is chosen.
    virtual int RadioIndex() const = 0;
    // Settings file that holds the operator's relay names.
    virtual QString IniPath() const = 0;
    // Sets one entry of that file; the reason when it could not be saved.
    virtual std::optional<QString> SaveSetting(const QString& section, const QString& key,
                                               const QString& value) {
        return tq6::WriteIniValue(IniPath(), section, key, value);
    }
    // Shows an error that abandoned an operation; the tool keeps running.
    virtual void ReportError(const QString& message) = 0;
};
