#pragma once

#include "Backup.h"
#include "RadioConfig.h"
#include "Station.h"

#include <QObject>
#include <QString>
#include <QUndoStack>
#include <array>
#include <memory>
#include <optional>

namespace tq6 {

class ConfigDocument;

// A backup file opened as a document: the document, or why the file was refused ("path: what
// is wrong", or the reason the file could not be read). The same rules as a restore's: the
// size limit, the safe opener, the whole file checked before anything is used.
struct DocumentOpening {
    std::unique_ptr<ConfigDocument> document;
    QString error;
};

// A configuration kept in a file and edited without a controller. It stands in for the
// controller behind the Station (setSource), so the pages render and edit it as they do the
// controller: a Save of a page becomes one named step of the undo history, a Load shows the
// document's value again. Written back in the backup format, atomically, by the same rules as
// a backup; what it does not change (the firmware version text, names kept as exact bytes, and
// the very bytes of a file saved unchanged) it keeps.
class ConfigDocument : public QObject, public ConfigSource {
    Q_OBJECT
public:
    static DocumentOpening open(const QString& path);
    // `bytes` are the file's as read: written again as they are while the document holds what
    // they say.
    ConfigDocument(StationBackup backup, QByteArray bytes, QString path, QObject* parent = nullptr);
    ~ConfigDocument() override;

    QString path() const { return path_; }
    const StationBackup& backup() const { return backup_; }
    bool holds(int radio) const;
    // The radios the document holds, ascending.
    std::vector<int> radios() const;

    QUndoStack& undoStack() { return undo_; }
    // Changed since it was opened or last written.
    bool isModified() const { return !undo_.isClean(); }

    // What writing the document gives: the bytes it was opened from (or last written) while
    // it holds what they say, the backup format of its values otherwise.
    QByteArray bytes() const;
    // Writes the document to its file, or to `path` (which then becomes its file); the reason
    // when it could not be written, and then nothing changed on disk.
    std::optional<QString> write();
    std::optional<QString> writeTo(const QString& path);

    // ---- the source behind the Station
    RadioConfig& radio(int number) override;
    void load(int radio, BackupSection section, int item) override;
    void save(int radio, BackupSection section, const RadioBackup& proposed, int item) override;

    // Puts `item` (-1: every item) of `section` of radio `radio` from `values` into the document
    // and its model, as an edit (undo and redo call it).
    void apply(int radio, BackupSection section, int item, const RadioBackup& values);

signals:
    void modifiedChanged(bool modified);
    void pathChanged(const QString& path);
    // An edit the document did not take, and why ("radio 3 is not in the file").
    void refused(const QString& text);

private:
    RadioBackup* held(int radio);

    StationBackup backup_;
    // What the file on disk holds, and the bytes it holds it as; and the same for the file as
    // opened, which undoing every edit gives back.
    StationBackup written_;
    QByteArray writtenBytes_;
    StationBackup opened_;
    QByteArray openedBytes_;
    QString path_;
    QUndoStack undo_;
    std::array<RadioConfig*, kRadioCount> models_{};
};

} // namespace tq6
