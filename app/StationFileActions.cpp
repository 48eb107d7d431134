/*
 * The backup, compare, restore and apply actions each check that the link is connected and get a
 * file. Each then runs the Station's backup, diff or restore inside RunWithProgress, which locks
 * the window under a SectionProgress dialog fed by the Station's sectionDone signal. When the work
 * returns, each checks interrupted() first. A pending stop signal means the outcome is only logged
 * and the window quits; otherwise failures go to a box and results to the log. Restore and Apply
 * share ReportRestore, and running_ and progress_ are set only while an action's work is under
 * way.
 */
#include "StationFileActions.h"

#include "Dialogs.h"
#include "IniFile.h"

#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tq6;

StationFileActions::StationFileActions(Station& station, Window window, QObject* parent)
    : QObject(parent), station_(station), window_(std::move(window)) {}

QList<QAction*> StationFileActions::addActions(QMenu& menu) {
    // Wires one menu entry to a member slot with its object name, shortcut and status tip, and
    // returns the action so the caller can lock it.
    const auto add = [&](const char* name, const QString& text, void (StationFileActions::*slot)(),
                         const QKeySequence& keys, const QString& tip) {
        QAction* action = menu.addAction(text, this, slot);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setStatusTip(tip);
        return action;
    };
    return {add("actionBackup", "&Backup...", &StationFileActions::Backup,
                QKeySequence(Qt::CTRL | Qt::Key_B),
                "Read the configuration of the four radios into a file"),
            add("actionCompare", "&Compare with Backup...", &StationFileActions::Compare,
                QKeySequence(Qt::CTRL | Qt::Key_D),
                "Compare the controller's configuration with a backup file"),
            add("actionRestore", "&Restore...", &StationFileActions::Restore,
                QKeySequence(Qt::CTRL | Qt::Key_R),
                "Write a backup file's configuration to the controller")};
}

bool StationFileActions::interrupted() const {
    // A stop is pending whenever the window reports the name of a signal.
    return !window_.interruptedBy().isEmpty();
}

namespace {
// Progress over the sections of a backup or restore, in a dialog over the window.
class SectionProgress {
public:
    // `shown` names the dialog while it is there.
    SectionProgress(QWidget* window, const QString& title, const QDialog*& shown)
        : dialog_(window), shown_(shown) {
        // `shown` refers to the caller's progress_ pointer: it is set here and cleared in the
        // destructor, so it names the dialog exactly while this object lives.
        shown_ = &dialog_;
        dialog_.setObjectName("BackupProgress");
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setCancelButton(nullptr); // a section is never left half-done
        // A minimum duration of zero shows the dialog at once rather than after Qt's default
        // delay.
        dialog_.setMinimumDuration(0);
        // Without auto-close the dialog stays when a section brings the value to its maximum; it
        // goes only when this object is destroyed.
        dialog_.setAutoClose(false);
        dialog_.setLabelText(title);
        dialog_.show();
    }
    void show(const QString& verb, int done, int total, int radio, BackupSection section) {
        // The total comes with each signal, so the maximum is set on every update.
        dialog_.setMaximum(total);
        dialog_.setValue(done);
        dialog_.setLabelText(verb + ' ' + DescribeItem(radio, section));
    }

    ~SectionProgress() { shown_ = nullptr; }
    SectionProgress(const SectionProgress&) = delete;
    SectionProgress& operator=(const SectionProgress&) = delete;

private:
    QProgressDialog dialog_;
    const QDialog*& shown_;
};
} // namespace

bool StationFileActions::RequireConnection() {
    // Only the connected state passes; any other state gets the message below.
    if (station_.link().state() == lsConnected)
        return true;
    window_.dialogs().ReportError(
        "The controller is not connected. Choose its port in the Connection "
        "box and wait for \"Connected\".");
    return false;
}

StationReport StationFileActions::RunWithProgress(const QString& title,
                                                  const std::function<StationReport()>& work) {
    // The window stays locked for the whole run; the inner block destroys the dialog, and so
    // clears progress_, before the lock is lifted.
    window_.lock(true);
    StationReport report;
    {
        SectionProgress progress(window_.parent, title, progress_);
        // The lambda holds `progress` by reference, so the connection is dropped before that local
        // object goes out of scope.
        const QMetaObject::Connection shown = connect(
            &station_, &Station::sectionDone, this,
            [&progress](bool writing, int done, int total, int radio, BackupSection section) {
                progress.show(writing ? "Wrote" : "Read", done, total, radio, section);
            });
        running_ = true;
        // The work runs here, to its end; each sectionDone signal it raises meanwhile updates the
        // dialog.
        report = work();
        running_ = false;
        disconnect(shown);
    }
    window_.lock(false);
    return report;
}

void StationFileActions::Backup() {
    if (!RequireConnection())
        return;
    const QString path = window_.dialogs().AskBackupFile(true);
    // A stop can arrive while the file dialog is open, so it is checked again before anything is
    // read.
    if (path.isEmpty() || interrupted())
        return;
    const StationReport report = RunWithProgress("Reading the configuration", [this] {
        // The backup always covers radios 1 to 4.
        return station_.backup({1, 2, 3, 4});
    });
    std::optional<StationBackup> backup = report.read;
    const QString error = report.failure;
    // Stopped, or a signal after the last section: no file either way.
    if (interrupted()) {
        window_.log("Stopped by " + window_.interruptedBy() + ": the backup was not written to " +
                    path + '.');
        window_.quit();
        return;
    }
    if (!backup) {
        window_.dialogs().ReportError("The backup was not written: " + error);
        return;
    }
    // Only a file its own restore takes is written.
    if (const std::string problem = CheckBackup(*backup); !problem.empty()) {
        window_.dialogs().ReportError(
            "The backup was not written: the configuration read would not "
            "restore as it is (" +
            QString::fromStdString(problem) + ").");
        return;
    }
    // ReplaceFileContents yields a reason only when the file could not be written.
    if (const auto reason = ReplaceFileContents(path, BackupToJson(*backup))) {
        window_.dialogs().ReportError("The backup could not be written to " + path + ": " +
                                      *reason);
        return;
    }
    window_.log("Backup of radios 1 to 4 written to " + path);
}

std::optional<StationBackup> StationFileActions::ReadBackupFile(const QString& path) {
    // A file larger than kMaxBackupFileSize or unreadable is refused before parsing.
    const FileContents file = ReadWholeFile(path, kMaxBackupFileSize);
    if (!file.ok()) {
        window_.dialogs().ReportError("The backup cannot be used: " + file.reason +
                                      ".\nNothing was sent to the controller.");
        return std::nullopt;
    }
    BackupParseResult parsed = BackupFromJson(file.data);
    if (!parsed.backup) {
        window_.dialogs().ReportError(path + ": " + QString::fromStdString(parsed.error) +
                                      "\nNothing was sent to the controller.");
        return std::nullopt;
    }
    return std::move(parsed.backup);
}

namespace {
QString Text(const std::string& s) {
    // Converts a std::string holding UTF-8 bytes to a QString.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// "Radio 1, band limits:" and an indented line per value that differs.
QString DescribeDifferences(const std::vector<Difference>& found) {
    QStringList lines;
    // Radio 0 and an empty section match no difference, so the first one always opens a heading.
    // For differences on (1, A), (1, A), (2, A), this gives two headings with a blank line between
    // the groups.
    int radio = 0;
    std::optional<BackupSection> section;
    for (const Difference& d : found) {
        if (d.radio != radio || d.section != section) {
            // The blank line goes only between groups, never before the first heading.
            if (!lines.isEmpty())
                lines << QString();
            lines << QStringLiteral("Radio %1, %2:")
                         .arg(d.radio)
                         .arg(QLatin1String(Section(d.section).readableName));
            radio = d.radio;
            section = d.section;
        }
        lines << "  " + Text(d.label) + ": controller: " + Text(d.controller) +
                     ", file: " + Text(d.file);
    }
    return lines.join('\n');
}
} // namespace

void StationFileActions::Compare() {
    if (!RequireConnection())
        return;
    const QString path = window_.dialogs().AskBackupFile(false);
    if (path.isEmpty() || interrupted())
        return;
    const std::optional<StationBackup> file = ReadBackupFile(path);
    if (!file)
        return;
    std::vector<int> radios;
    // Only the radios the file holds are compared.
    for (const RadioBackup& r : file->radios)
        radios.push_back(r.radio);
    const StationReport report = RunWithProgress("Comparing the configuration",
                                                 [&] { return station_.diff(*file, radios); });
    const QString name = QFileInfo(path).fileName();
    if (interrupted()) {
        window_.log("Stopped by " + window_.interruptedBy() + ": the comparison with " + name +
                    " stopped.");
        window_.quit();
        return;
    }
    if (!report.ok()) {
        window_.dialogs().ReportError("The comparison was not made: " + report.failure);
        return;
    }
    // Counts the sections whose outcome is Differs, for the summary line.
    const auto sections = report.withOutcome(SectionReport::Outcome::Differs).size();
    if (report.differences.empty())
        window_.log("Compared with " + name + ": no differences");
    else
        window_.log(QStringLiteral("Compared with %1: %2 %3 in %4 %5")
                        .arg(name)
                        .arg(report.differences.size())
                        .arg(report.differences.size() == 1 ? "value differs" : "values differ")
                        .arg(sections)
                        .arg(sections == 1 ? "section" : "sections"));
    for (const QString& note : report.notes)
        window_.log("Note: " + note);
    // The dialog is shown even when nothing differs, with a line saying so.
    ShowComparison(name, report.differences);
}

void StationFileActions::ShowComparison(const QString& fileName,
                                        const std::vector<Difference>& found) {
    QDialog dialog(window_.parent);
    dialog.setObjectName("CompareDialog");
    dialog.setWindowTitle("Compare with " + fileName);
    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName("CompareText");
    text->setAccessibleName("Differences");
    text->setReadOnly(true);
    text->setTabChangesFocus(true);
    text->setPlainText(found.empty() ? "The controller holds what " + fileName + " holds."
                                     : DescribeDifferences(found));
    auto* close = new QPushButton("&Close", &dialog);
    close->setObjectName("CompareClose");
    close->setAccessibleName("Close");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    dialog.resize(520, 360);
    close->setFocus();
    // exec() is modal and returns once Close or the window's close button ends it.
    dialog.exec();
}

void StationFileActions::Restore() {
    if (!RequireConnection())
        return;
    const QString path = window_.dialogs().AskBackupFile(false);
    if (path.isEmpty())
        return;
    const std::optional<StationBackup> file = ReadBackupFile(path);
    if (!file)
        return;
    std::vector<int> radios;
    QStringList numbers;
    for (const RadioBackup& r : file->radios) {
        radios.push_back(r.radio);
        numbers << QString::number(r.radio);
    }
    // Names every radio in the file, for example "Restore radio 1, 3 from station.json?". A
    // refusal, or a stop arriving meanwhile, ends the action before anything is written.
    if (!window_.dialogs().AskConfirmation("Restore radio " + numbers.join(", ") + " from " +
                                           QFileInfo(path).fileName() +
                                           "? This replaces their "
                                           "configuration on the controller.") ||
        interrupted())
        return;
    // Sections the controller already holds as the file has them are left alone.
    const StationReport report = RunWithProgress("Restoring the configuration", [&] {
        return station_.restore(*file, radios, RestoreScope::Differing);
    });
    // Unless a stop is pending, the pages are reloaded after success and failure alike, since a
    // failed restore may have written some sections.
    if (!interrupted())
        window_.reloadPages();
    ReportRestore(report, QFileInfo(path).fileName());
}

void StationFileActions::ReportRestore(const StationReport& report, const QString& fileName) {
    using Outcome = SectionReport::Outcome;
    // Unchanged sections are listed on both the success and the failure path.
    const auto unchanged = report.withOutcome(Outcome::Unchanged);
    if (report.ok()) {
        // Counts with the matching noun: 1 section, 3 sections.
        const auto sections = [](std::size_t n) {
            return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? "section" : "sections");
        };
        window_.log(QStringLiteral("Restore from %1 complete: %2 written and confirmed")
                        .arg(fileName, sections(report.withOutcome(Outcome::Confirmed).size())));
        if (!unchanged.empty())
            window_.log(QStringLiteral("%1 already as in the file, not written")
                            .arg(sections(unchanged.size())));
        // When a stop arrived after the last section, the success is logged first and the window
        // then ends.
        if (interrupted())
            window_.quit();
        return;
    }
    // The first line tells whether a signal or a failure ended the restore.
    QStringList text{interrupted() ? "Stopped by " + window_.interruptedBy() +
                                         ": the restore from " + fileName + " stopped."
                                   : "The restore stopped: " + report.failure + '.'};
    // failed() gives no section when nothing was in flight, and then no such line is added.
    if (const SectionReport* failed = report.failed())
        text << "Not confirmed: " + DescribeItem(failed->radio, failed->section) +
                    " (it may be partly written).";
    const auto listed = [](const std::vector<SectionReport>& items) {
        QStringList names;
        for (const auto& item : items)
            names << DescribeItem(item.radio, item.section);
        // An empty group reads as "nothing".
        return names.isEmpty() ? QStringLiteral("nothing") : names.join(", ");
    };
    text << "Written and confirmed: " + listed(report.withOutcome(Outcome::Confirmed)) + '.';
    text << "Unchanged: " + listed(unchanged) + '.';
    text << "Not written: " + listed(report.withOutcome(Outcome::NotReached)) + '.';
    for (const QString& line : text)
        window_.log(line);
    // Nobody is left to read a box: the log (and its file) has it all.
    if (interrupted()) {
        window_.quit();
        return;
    }
    // Every line already logged is shown again in one box.
    window_.dialogs().ReportError(text.join('\n'));
}

void StationFileActions::Apply(const StationBackup& file, const QString& fileName) {
    if (!RequireConnection())
        return;
    std::vector<int> radios;
    for (const RadioBackup& r : file.radios)
        radios.push_back(r.radio);
    const StationReport before =
        RunWithProgress("Comparing the configuration", [&] { return station_.diff(file, radios); });
    if (interrupted()) {
        window_.log("Stopped by " + window_.interruptedBy() + ": nothing of " + fileName +
                    " was written.");
        window_.quit();
        return;
    }
    if (!before.ok()) {
        window_.dialogs().ReportError("Nothing was written: " + before.failure);
        return;
    }
    // What would change, as Compare with Backup shows it, before anything is written.
    ShowComparison(fileName, before.differences);
    const auto differing = before.withOutcome(SectionReport::Outcome::Differs).size();
    // When no section differs, nothing is written and no confirmation is asked.
    if (differing == 0) {
        window_.log("Apply " + fileName + ": the controller already holds it; nothing written");
        return;
    }
    if (!window_.dialogs().AskConfirmation(
            QStringLiteral("Write the %1 differing %2 of %3 to the controller?")
                .arg(differing)
                .arg(differing == 1 ? "section" : "sections")
                .arg(fileName)) ||
        interrupted())
        return;
    // Read again: only what the controller holds otherwise now is written.
    const StationReport report = RunWithProgress("Applying the configuration", [&] {
        // Differing scope has the restore compare again and write only the sections that still
        // differ.
        return station_.restore(file, radios, RestoreScope::Differing);
    });
    ReportRestore(report, fileName);
}
