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

// Sets one entry in the INI file at `path`, creating the file if needed. The new contents go to
// a temporary file in the same folder and replace the old file in one step only once all of them
// are on disk, so a crash or a full disk leaves the old file whole. A link is followed: its
// target is replaced and keeps its mode. Only a regular file is replaced, never a device, FIFO,
// socket or folder, nor (when running as root) another user's file. Returns the reason when the
// file could not be read or written; the file is then unchanged.
std::optional<QString> WriteIniValue(const QString& path, const QString& section,
                                     const QString& key, const QString& value);

// Replaces the file at `path` with `data` as safely as the settings file: written to a
// temporary file beside it, every byte known to be on disk before the rename, and only a
// regular file replaced. Returns the reason when it could not; the old file is then unchanged.
std::optional<QString> ReplaceFileContents(const QString& path, const QByteArray& data);

// The entries of `[section]` in an INI text: key (in lower case, as names match without
// regard to case) to value. The first of repeated keys counts.
std::map<QString, QString> IniEntries(const QByteArray& text, const QString& section);

} // namespace tq6
