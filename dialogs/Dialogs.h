#pragma once

#include <QString>

// Answer of the entry dialogs: the text counts only when accepted.
struct DialogAnswer {
    bool accepted = false;
    QString text;
};

// What to do with unsaved changes before they would be lost.
enum class SaveChoice { Save, Discard, Cancel };

// The short questions and notices the tool puts to the operator. Pages and the firmware
// frame talk to this interface only, so tests can answer it without a person.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // True only for Yes; No, Escape and the close box give false.
    virtual bool AskConfirmation(const QString& question) = 0;
    // The accepted name comes back filled with spaces to ten UTF-8 bytes.
    virtual DialogAnswer AskAntennaName(int antenna, const QString& current) = 0;
    virtual void ShowErrorBox(const QString& message) = 0;
    virtual DialogAnswer AskSegmentLimit(const QString& bandName, const QString& current) = 0;
    // Replaces the text of a notice that is already open and returns at once.
    virtual void ShowNotice(const QString& message) = 0;
    virtual DialogAnswer AskText(const QString& prompt, const QString& initial) = 0;
    virtual void ShowUploadError(const QString& message) = 0;
    // An error that ends what the operator was doing (a limit that is not a number, a settings
    // file that cannot be written); the tool keeps running.
    virtual void ReportError(const QString& message) = 0;
    // The firmware file to upload, from the file-open dialog; empty when cancelled.
    virtual QString AskFirmwareFile() = 0;
    // A configuration backup file, to write (`forSaving`) or to read; empty when cancelled.
    virtual QString AskBackupFile(bool forSaving) = 0;
    // A configuration file to open as a document, or to save one as; empty when cancelled.
    virtual QString AskConfigurationFile(bool forSaving) = 0;
    // Save, Discard or Cancel, for changes that are not saved yet; Escape and the close box
    // give Cancel.
    virtual SaveChoice AskSaveChanges(const QString& question) = 0;
    // Where to save the message log; empty when cancelled.
    virtual QString AskLogFile() = 0;
    // A network port to add (File > Add Network Port...): a well-formed tcp://HOST:PORT or
    // rfc2217://HOST:PORT; empty when cancelled.
    virtual QString AskNetworkAddress() = 0;
};
