#pragma once

#include "Dialogs.h"
#include "PageHost.h"

#include <QMetaType>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Answers the operator's dialogs from a script and records every call, so page tests run
// without a person. An unscripted question is refused (No / Cancel).
class ScriptedDialogs : public Dialogs {
public:
    struct Call {
        QString operation; // "AskConfirmation", "AskAntennaName", ...
        QString text;      // question, prompt or message
        QString initial;   // current text handed to entry dialogs
    };

    std::vector<Call> calls;
    std::deque<bool> confirmations;
    std::deque<DialogAnswer> answers;
    std::deque<QString> firmwareFiles;    // answers of the file-open dialog; none: cancelled
    std::deque<QString> backupFiles;      // answers of the backup file dialogs; none: cancelled
    std::deque<QString> logFiles;         // answers of the save-log dialog; none: cancelled
    std::deque<QString> networkAddresses; // answers of Add Network Port; none: cancelled
    // Runs while a dialog is "open", e.g. to feed a reply as a nested event loop would.
    std::function<void()> whileOpen;

    bool AskConfirmation(const QString& question) override {
        record("AskConfirmation", question);
        if (confirmations.empty())
            return false;
        const bool yes = confirmations.front();
        confirmations.pop_front();
        return yes;
    }
    DialogAnswer AskAntennaName(int antenna, const QString& current) override {
        record("AskAntennaName", QString::number(antenna), current);
        return nextAnswer();
    }
    void ShowErrorBox(const QString& message) override { record("ShowErrorBox", message); }
    DialogAnswer AskSegmentLimit(const QString& bandName, const QString& current) override {
        record("AskSegmentLimit", bandName, current);
        return nextAnswer();
    }
    void ShowNotice(const QString& message) override { record("ShowNotice", message); }
    DialogAnswer AskText(const QString& prompt, const QString& initial) override {
        record("AskText", prompt, initial);
        return nextAnswer();
    }
    void ShowUploadError(const QString& message) override { record("ShowUploadError", message); }
    void ReportError(const QString& message) override { record("ReportError", message); }
    QString AskBackupFile(bool forSaving) override {
        record("AskBackupFile", forSaving ? "save" : "open");
        if (backupFiles.empty())
            return {};
        const QString path = backupFiles.front();
        backupFiles.pop_front();
        return path;
    }
    QString AskLogFile() override {
        record("AskLogFile", {});
        if (logFiles.empty())
            return {};
        const QString path = logFiles.front();
        logFiles.pop_front();
        return path;
    }
    QString AskNetworkAddress() override {
        record("AskNetworkAddress", {});
        if (networkAddresses.empty())
            return {};
        const QString address = networkAddresses.front();
        networkAddresses.pop_front();
        return address;
    }
    QString AskFirmwareFile() override {
        record("AskFirmwareFile", {});
        if (firmwareFiles.empty())
            return {};
        const QString path = firmwareFiles.front();
        firmwareFiles.pop_front();
        return path;
    }

private:
    void record(const QString& op, const QString& text, const QString& initial = {}) {
        calls.push_back({op, text, initial});
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
    }
    DialogAnswer nextAnswer() {
        if (answers.empty())
            return {};
        DialogAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Stands in for the main window: records what a page sends and logs.
class RecordingHost : public PageHost {
public:
    struct Sent {
        tq6::Msg code;
        tq6::Bytes payload;
        bool operator==(const Sent&) const = default;
    };

    std::vector<Sent> sent;
    std::map<tq6::Msg, std::vector<std::function<void(const tq6::TNetPacket&)>>> handlers;
    QStringList log;
    QStringList errors;
    ScriptedDialogs scripted;
    int radioIndex = 0;
    QString iniPath;

    void SendToDevice(tq6::Msg code, const tq6::Bytes& payload) override {
        sent.push_back({code, payload});
    }
    void OnMessage(tq6::Msg code, std::function<void(const tq6::TNetPacket&)> handler) override {
        handlers[code].push_back(std::move(handler));
    }
    // A reply arrives from the controller, as the link hands it to the page that registered
    // for its code; false when no page did.
    bool deliver(const tq6::TNetPacket& packet) {
        const auto it = handlers.find(static_cast<tq6::Msg>(packet.Code));
        if (it == handlers.end())
            return false;
        for (const auto& handler : it->second)
            handler(packet);
        return true;
    }
    void Log(const QString& line) override { log << line; }
    Dialogs& dialogs() override { return scripted; }
    int RadioIndex() const override { return radioIndex; }
    QString IniPath() const override { return iniPath; }
    void ReportError(const QString& message) override { errors << message; }
};

// A decoded reply as the main window hands it to a page.
inline tq6::TNetPacket Reply(tq6::Msg code, tq6::Bytes payload,
                             std::uint8_t address = tq6::kFirstRadioAddress) {
    tq6::TNetPacket p;
    p.Code = tq6::code(code);
    p.Address = address;
    p.Payload = std::move(payload);
    return p;
}

// Payloads as columns of data-driven tests.
Q_DECLARE_METATYPE(tq6::Bytes)
