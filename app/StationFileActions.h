#pragma once

#include "Station.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Dialogs;
class QAction;
class QDialog;
class QMenu;
class QWidget;

// File > Backup..., Compare with Backup... and Restore...: the whole station to, against and
// from a backup file, run through the Station with a progress dialog over the window, and what
// each did told in the log and, where the operator must know, in a box.
class StationFileActions : public QObject {
    Q_OBJECT
public:
    // What the actions need of the window.
    struct Window {
        QWidget* parent = nullptr; // the progress and comparison dialogs sit over it
        std::function<Dialogs&()> dialogs;
        std::function<void(const QString&)> log;
        // The port list, the pages and these actions locked while one runs.
        std::function<void(bool)> lock;
        // The pages show again what the controller holds.
        std::function<void()> reloadPages;
        // The signal that asked the tool to stop (empty while none did), and the window's
        // ending once the action in flight has stopped at its safe point.
        std::function<QString()> interruptedBy;
        std::function<void()> quit;
    };

    StationFileActions(tq6::Station& station, Window window, QObject* parent = nullptr);

    // Adds Backup..., Compare with Backup... and Restore... to `menu`; returns them, for the
    // window to lock while the line is busy.
    QList<QAction*> addActions(QMenu& menu);

    void Backup();
    void Compare();
    void Restore();
    // Apply to Controller: the differences between the controller and `file` shown as
    // Compare shows them, then, once confirmed, only the differing sections written, each read
    // back, with the restore's report.
    void Apply(const tq6::StationBackup& file, const QString& fileName);
    // Whether one of them is reading or writing the controller now.
    bool running() const { return running_; }
    // The progress dialog of the one running, which stays until its section in flight is
    // done; nothing while none runs.
    const QDialog* progress() const { return progress_; }

private:
    // Backup, comparison and restore need a controller that answers; false, with a message,
    // otherwise.
    bool RequireConnection();
    // A backup file read and checked as a whole; nothing, with a message, when it is refused.
    std::optional<tq6::StationBackup> ReadBackupFile(const QString& path);
    void ShowComparison(const QString& fileName, const std::vector<tq6::Difference>& found);
    bool interrupted() const;
    // Runs `work` with the window locked under a progress dialog titled `title` that names each
    // section as it is read or written.
    tq6::StationReport RunWithProgress(const QString& title,
                                       const std::function<tq6::StationReport()>& work);
    // What a restore (or an apply) wrote, in the log and, when it stopped, in a box.
    void ReportRestore(const tq6::StationReport& report, const QString& fileName);

    tq6::Station& station_;
    Window window_;
    bool running_ = false;
    const QDialog* progress_ = nullptr;
};
