/*
 * Implements the restore subcommand. prepare() loads and checks the backup before the port is
 * opened. run() has the station restore it to the chosen radios, writing every section with --all
 * or only those found to differ. It lists the unchanged sections, then on success prints a summary
 * of counts and returns kOk. Otherwise it names the section not confirmed or the failure and lists
 * the sections not reached. It then says what state the controller is left in and takes the exit
 * status from the interruption or the report's ending.
 */
#include "Cli.h"
#include "CliOutput.h"
#include "Command.h"

namespace tq6::cli {

namespace {

// restore FILE: reads the controller first and writes only the sections it holds otherwise
// (--all: every section), each read back; stops at the first the controller does not confirm.
class RestoreCommand : public Command {
public:
    const char* name() const override { return "restore"; }
    const char* argument() const override { return "FILE"; }
    const char* summary() const override {
        return "Checks the backup FILE, reads the chosen radios, then writes each section the "
               "controller holds otherwise and reads it back; stops at the first section the "
               "controller does not confirm.";
    }
    // all_ is a member, so the option given to the parser is the same one run() asks isSet()
    // about.
    std::vector<QCommandLineOption> options() const override { return {all_}; }
    std::optional<int> prepare(Invocation& call) override { return LoadBackupFile(call, file_); }
    int run(Station& station, const Invocation& call) override {
        using Outcome = SectionReport::Outcome;
        using Ending = StationReport::Ending;
        ShowSectionProgress(station, call);
        const StationReport report =
            station.restore(file_, call.radios,
                            call.parser->isSet(all_) ? RestoreScope::All : RestoreScope::Differing);
        const auto unchanged = report.withOutcome(Outcome::Unchanged);
        const auto written = report.withOutcome(Outcome::Confirmed);
        // The unchanged sections are printed first on every path, whether the restore succeeds or
        // not.
        for (const SectionReport& s : unchanged)
            Print(stdout, "unchanged: " + DescribeItem(s.radio, s.section) + "\n");
        // An interrupted run is not reported as complete even when the report is ok; it goes on to
        // the interruption message below, which then says the restore is complete.
        if (report.ok() && !call.interrupted()) {
            Print(stdout, QStringLiteral("Restore complete: %1 written and confirmed, %2 "
                                         "unchanged.\n")
                              .arg(Count(written.size()), Count(unchanged.size())));
            return kOk;
        }
        const SectionReport* failed = report.failed();
        // Nothing counts as written only when no section was confirmed and none failed, because a
        // failed section may be partly written. The general failure text is printed only in that
        // case, since otherwise the failed section's line already carries it.
        const bool nothingWritten = written.empty() && !failed;
        if (failed)
            Print(stderr,
                  "tq6config: not confirmed: " + DescribeItem(failed->radio, failed->section) +
                      ": " + report.failure + "\n");
        else if (nothingWritten && !report.failure.isEmpty())
            Print(stderr, "tq6config: " + report.failure + "\n");
        const auto notWritten = report.withOutcome(Outcome::NotReached);
        for (const SectionReport& s : notWritten)
            Print(stderr, "not written: " + DescribeItem(s.radio, s.section) + "\n");
        // For example, 2 sections confirmed, one failed and 3 not reached gives "the sections
        // confirmed above are written, the one not confirmed may be partly written, the others are
        // as they were."
        const QString where =
            nothingWritten ? QStringLiteral("nothing was written; the controller is as it was.")
                           : QStringLiteral("the sections confirmed above are written") +
                                 (failed ? ", the one not confirmed may be partly written" : "") +
                                 (notWritten.empty() ? "." : ", the others are as they were.");
        if (call.interrupted()) {
            Print(stderr, "tq6config: " + call.stopped() + ": " +
                              (report.ok() ? "the restore is complete." : where) + "\n");
            return kInterrupted;
        }
        Print(stderr, "The restore stopped: " + where + "\n");
        // Endings at the link give kLink, replies that did not agree give kUnreliable, and a
        // section read back unlike what was written gives kRefused. A Complete ending that still
        // failed the ok check falls through to kFailure.
        switch (report.ending) {
        case Ending::NoAnswer:
        case Ending::PortLost:
        case Ending::NotOpen:
            return kLink;
        case Ending::Unreliable:
            return kUnreliable;
        case Ending::NotAsWritten:
            return kRefused;
        case Ending::Stopped:
            return kInterrupted;
        case Ending::Complete:
            break;
        }
        return kFailure;
    }

private:
    // Gives "1 section", but "0 sections" and "2 sections".
    static QString Count(std::size_t n) {
        return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? "section" : "sections");
    }

    const QCommandLineOption all_{
        "all", "Writes every section, also those the controller already holds as the file has "
               "them (without it, the controller is read first and only what differs is "
               "written)."};
    StationBackup file_;
};

} // namespace

std::unique_ptr<Command> MakeRestoreCommand() {
    return std::make_unique<RestoreCommand>();
}

} // namespace tq6::cli
