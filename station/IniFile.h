#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

namespace tq6 {

// The text of an INI file with `key` set to `value` in `[section]`. Everything else stays as it
// was, byte for byte: other sections and keys, comments, blank lines, line endings. Section and
// key names match without regard to case, as INI readers do. An existing key keeps its place;
// a new key goes after the last entry of its section; a new section goes at the end.
// Line breaks in the value become spaces: an entry is one line, and a break would start a
// line of its own that a reader takes as a new key or section.
QByteArray IniWithValue(const QByteArray& text, const QString& section, const QString& key,
                        const QString& value);

// A settings file holds a few kilobytes; one larger than this is not read, nor replaced.
constexpr qint64 kMaxIniFileSize = 1 << 20;
// A backup file of four radios is some ten kilobytes; one larger than this is not a backup.
constexpr qint64 kMaxBackupFileSize = 4 << 20;

// Sets one entry in the INI file at `path`, creating the file if needed. The new contents go to
// a temporary file in the same folder and replace the old file in one step only once all of them
// are on disk, so a crash or a full disk leaves the old file whole. A link is followed: its
// target is replaced and keeps its mode; but a link in a folder that everyone may write to and
// that is sticky (/tmp) is followed only when it belongs to this user or to the folder's owner,
// as the kernel's protected_symlinks rule has it: another user could have planted it to make
// this program replace a file they may not touch. Only a regular file is replaced, never a device,
// FIFO, socket or folder, nor (when running as root) another user's file. Returns the reason when
// the file could not be read or written; the file is then unchanged.
std::optional<QString> WriteIniValue(const QString& path, const QString& section,
                                     const QString& key, const QString& value);

// Replaces the file at `path` with `data` as safely as the settings file: written to a
// temporary file beside it, every byte known to be on disk before the rename, only a regular
// file replaced, and links followed under the same rule. Returns the reason when it could not; the
// old file is then unchanged.
std::optional<QString> ReplaceFileContents(const QString& path, const QByteArray& data);

// Why a file the tool reads or writes was not used.
enum class FileProblem {
    None,
    Missing,     // nothing at that path
    Folder,      // a folder is there
    NotRegular,  // a FIFO, a device or a socket: opening or reading it could wait for ever
    TooLarge,    // more than the limit for this kind of file
    LinkRefused, // a link another user placed in a shared sticky folder (see below)
    Failed,      // the system refused (permissions, I/O); the reason says which
};

// What ReadWholeFile found: the bytes, or the problem and a reason for the operator, which names
// the file.
struct FileContents {
    FileProblem problem = FileProblem::None;
    QByteArray data;
    QString reason;
    bool ok() const { return problem == FileProblem::None; }
};

// The whole of the regular file at `path` when it holds at most `limit` bytes. It never waits:
// the file is opened without blocking and checked to be a regular file before a byte is read,
// so a FIFO or a device in its place is refused at once; a file over `limit` is refused as too
// large, never cut short.
FileContents ReadWholeFile(const QString& path, qint64 limit);

// Opens the file at `path` to add lines at its end, creating it when missing. The same checks
// and the same rule about links as for ReplaceFileContents apply. Returns the open descriptor (the
// caller closes it), or -1 with the reason in `reason`.
int OpenFileToAppend(const QString& path, QString* reason);

// "4 MiB", "512 KiB", "100 bytes": a limit as the operator reads it.
QString SizeText(qint64 bytes);

// The entries of `[section]` in an INI text: key (in lower case, as names match without
// regard to case) to value. The first of repeated keys counts.
std::map<QString, QString> IniEntries(const QByteArray& text, const QString& section);

} // namespace tq6
