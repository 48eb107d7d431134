#pragma once

#include "Backup.h"
#include "Station.h"

#include <QString>
#include <cstdio>
#include <optional>

namespace tq6::cli {

struct Invocation;

// Writes `text` as it is.
void PrintRaw(std::FILE* f, const QString& text);
// Every line printed may carry text from the controller, a backup or the settings file: it is
// escaped, all but its line ends and the carriage returns that open or close a progress line.
void Print(std::FILE* f, const QString& text);

// Shows each section of a backup, comparison or restore as the station reports it done: a
// line that updates itself on a terminal, and for a restore each section written and confirmed
// on standard output, so that a restore stopped by anything leaves its list. A command that
// writes calls its reads "reading".
void ShowSectionProgress(Station& station, const Invocation& call);

// Reads and checks a backup file before anything is sent; with `call.radiosChosen`, each
// chosen radio must be in it, and otherwise the file's radios become the chosen ones. An exit
// status when it is refused (the reason printed).
std::optional<int> LoadBackupFile(Invocation& call, StationBackup& into);

// The exit status for a read (backup, show, diff, a restore's first read) that ended early,
// with what to say printed; `what` names what was not done ("the backup was not written").
int ReadFailed(const StationReport& report, const Invocation& call, const QString& what);

} // namespace tq6::cli
