/*
 * Implements the diff subcommand. prepare() loads and checks the backup before any port is opened
 * and keeps it in file_. run() has the station compare it with the chosen radios, then prints each
 * differing value, any notes and a one-line summary. It ends with kOk when no section differs and
 * kDiffers otherwise; a read that ended early or was interrupted gets the status ReadFailed gives.
 */
#include "Cli.h"
#include "CliOutput.h"
#include "Command.h"

namespace tq6::cli {

namespace {

// diff FILE: where the controller's configuration and a backup differ, value by value. It reads
// what a backup reads and writes nothing.
class DiffCommand : public Command {
public:
    const char* name() const override { return "diff"; }
    // Declared as a read, so a signal does not first let a section in flight be confirmed, as it
    // would for a command taken to write.
    Effect effect() const override { return Effect::Reads; }
    const char* argument() const override { return "FILE"; }
    const char* summary() const override {
        return "Compares the chosen radios' configuration with the backup FILE and prints each "
               "value that differs; writes nothing.";
    }
    // Loading here rather than in run() means a refused file ends the run with its status before
    // the controller is opened; file_ keeps the backup for run().
    std::optional<int> prepare(Invocation& call) override { return LoadBackupFile(call, file_); }
    int run(Station& station, const Invocation& call) override {
        ShowSectionProgress(station, call);
        const StationReport report = station.diff(file_, call.radios);
        // An interrupted diff is treated as failed even when the report came back ok, so a
        // comparison cut short is never printed as a result.
        if (!report.ok() || call.interrupted())
            return ReadFailed(report, call, "nothing was compared");
        for (const Difference& d : report.differences)
            Print(stdout,
                  QStringLiteral("%1, %2: controller %3; file %4\n")
                      .arg(DescribeItem(d.radio, d.section), QString::fromStdString(d.label),
                           QString::fromStdString(d.controller), QString::fromStdString(d.file)));
        for (const QString& note : report.notes)
            Print(stdout, "Note: " + note + "\n");
        // The verdict goes by the sections reported as differing, not by the number of values; the
        // summary gives both, e.g. "3 values of 2 sections".
        const auto differing = report.withOutcome(SectionReport::Outcome::Differs);
        if (differing.empty()) {
            Print(stdout, "The controller holds what " + call.file + " holds.\n");
            return kOk;
        }
        Print(stdout, QStringLiteral("The controller differs from %1 in %2 %3 of %4 %5.\n")
                          .arg(call.file)
                          .arg(report.differences.size())
                          .arg(report.differences.size() == 1 ? "value" : "values")
                          .arg(differing.size())
                          .arg(differing.size() == 1 ? "section" : "sections"));
        return kDiffers;
    }

private:
    StationBackup file_;
};

} // namespace

std::unique_ptr<Command> MakeDiffCommand() {
    return std::make_unique<DiffCommand>();
}

} // namespace tq6::cli
