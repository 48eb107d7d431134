#pragma once

#include "ConfigPage.h"
#include "Dialogs.h"
#include "Settings.h"
#include "Station.h"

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
    std::deque<QString> firmwareFiles;      // answers of the file-open dialog; none: cancelled
    std::deque<QString> backupFiles;        // answers of the backup file dialogs; none: cancelled
    std::deque<QString> logFiles;           // answers of the save-log dialog; none: cancelled
    std::deque<QString> configurationFiles; // answers of Open Configuration and Save As
    std::deque<SaveChoice> saveChoices;     // answers to unsaved changes; none: Cancel
    std::deque<QString> networkAddresses;   // answers of Add Network Port; none: cancelled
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
    QString AskConfigurationFile(bool forSaving) override {
        record("AskConfigurationFile", forSaving ? "save" : "open");
        if (configurationFiles.empty())
            return {};
        const QString path = configurationFiles.front();
        configurationFiles.pop_front();
        return path;
    }
    SaveChoice AskSaveChanges(const QString& question) override {
        record("AskSaveChanges", question);
        if (saveChoices.empty())
            return SaveChoice::Cancel;
        const SaveChoice choice = saveChoices.front();
        saveChoices.pop_front();
        return choice;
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

// The station a page works on, without a port: records every frame an edit sends, takes
// replies as the link would hand them over, and collects the log.
class RecordingStation : public tq6::Station {
public:
    struct Sent {
        tq6::Msg code;
        tq6::Bytes payload;
        bool operator==(const Sent&) const = default;
    };

    // The operator's dialogs, but errors the pages report go to `errors`, not to its calls.
    class PageDialogs : public ScriptedDialogs {
    public:
        explicit PageDialogs(QStringList& errors) : errors_(errors) {}
        void ReportError(const QString& message) override { errors_ << message; }

    private:
        QStringList& errors_;
    };

    std::vector<Sent> sent;
    QStringList log;
    QStringList errors;
    PageDialogs scripted{errors};
    // Where the relay page saves its names.
    tq6::SettingsFile settings;

    RecordingStation() : tq6::Station({[] { return QStringList(); }, {}}) {
        connect(this, &tq6::Station::logLine, this, [this](const QString& line) { log << line; });
    }
    // How a page asks the operator: the scripted dialogs.
    DialogsProvider dialogs() {
        return [this]() -> Dialogs& { return scripted; };
    }
    // A reply arrives from the controller, as the link hands it to the station, which takes
    // every code; true, so a test reads as it says.
    bool deliver(const tq6::TNetPacket& packet) {
        receive(packet);
        return true;
    }

protected:
    void transmit(tq6::Msg code, const tq6::Bytes& payload) override {
        sent.push_back({code, payload});
    }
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
