#pragma once

#include "Settings.h"
#include "Station.h"

#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class Dialogs;
class DocumentActions;
class ModalDialogs;
class QMenu;
class QLabel;
class MessageLog;
class PortList;
class StationFileActions;
class StationPages;
class UploadLock;

namespace Ui {
class MainForm;
}

namespace tq6 {
class DeviceLink;
class FirmwareUpdate;
} // namespace tq6

// The main window: lays out the connection column, the pages and the message log, and shows
// them. The pages render the station's model and send their edits to the station, which owns
// the link (the port, the tick and the receive path). The window shows the link's state, runs
// backups, comparisons and restores through the station and asks the operator; it holds no
// protocol logic of its own.
//
// Its controls carry their designed names as object names; tests and assistive tools find them
// by those. The link object is its child named "Link".
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        // Ports that join the list after the enumerated ones and stay there on every refresh.
        QStringList extraPorts;
        // Replaces the system's port enumeration (tests).
        std::function<QStringList()> enumeratePorts;
        // Program file beside which earlier versions kept their settings; the running
        // executable when empty.
        QString programPath;
        // The settings file (--settings); when empty, the user's configuration folder's.
        QString settingsPath;
        // Also receives every line of the message log (a log file, standard error).
        std::function<void(const QString&)> logSink;
        // Where the adapters' stable names are looked up; /dev/serial/by-id when empty (tests).
        QString byIdFolder;
        // Ends the application with an exit status after a signal; QCoreApplication::exit when
        // empty. A test that runs the window in its own process records it instead.
        std::function<void(int status)> quit;
    };

    explicit TfmMain(Options options = {}, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Who asks the operator; the window's own modal dialogs unless set.
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
    // Chooses a listed port as a click on its entry would (the command line's --port);
    // false if it is not listed. A port of Options::extraPorts may be chosen before the window
    // first shows, and is then opened before the system's ports are listed.
    bool ChoosePort(const QString& device);
    // SIGINT, SIGTERM or SIGHUP (a desktop logout) named `signalName`, the `count`th time: a
    // backup, restore or firmware update in flight stops at its next safe point and logs what
    // it confirmed; then the port is closed (its lock file goes) and the application quits
    // with exit status 8, idle or not. A further signal gives up the wait in flight.
    void Interrupt(const QString& signalName, int count);

    static inline const QString kWindowCaption = QStringLiteral("TQ-6 Halvorn Configuration v1.1");
    static inline const QString kFirmwareVersionPrefix = QStringLiteral("TQ-6 Firmware Version:  ");

    // Adds one line at the end of the message log.
    void Log(const QString& line);
    Dialogs& dialogs();
    // The File menu, where the window's file actions are; others may add theirs.
    QMenu* fileMenu() const { return fileMenu_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void buildMenus();
    void FormCreate();
    // File > Add Network Port...: a ser2net port joins the list and the settings file.
    void AddNetworkPortClick();
    void ShowLinkState();
    // The port list, the pages and the file actions locked while something has the link to
    // itself.
    void LockForLongOperation(bool locked);
    // The end of Interrupt(): closes the port, logs it and quits.
    void QuitAfterInterrupt();
    bool interrupted() const { return !interruptedBy_.isEmpty(); }

    Options options_;
    // The settings file; its folder is made on the first name saved, unless the file was
    // chosen (--settings).
    tq6::SettingsFile settings_;
    Dialogs* dialogs_ = nullptr;
    std::unique_ptr<ModalDialogs> ownDialogs_;
    tq6::Station* station_;
    tq6::DeviceLink* link_;
    tq6::FirmwareUpdate* firmwareUpdate_;
    bool shown_ = false;
    QString interruptedBy_; // the signal's name, once one came

    // The connection column and the page tabs, as laid out in MainForm.ui.
    std::unique_ptr<Ui::MainForm> ui_;
    StationPages* pages_ = nullptr;
    PortList* portList_ = nullptr;
    MessageLog* log_ = nullptr; // gbMessages, with the message log MsgMemo
    QLabel* StatusPanel = nullptr;
    QMenu* fileMenu_ = nullptr;
    QList<QAction*> stationActions_; // Backup, Compare with Backup, Restore
    // File > Backup..., Compare with Backup... and Restore...
    StationFileActions* fileActions_ = nullptr;
    UploadLock* uploadLock_ = nullptr;
    // File > Open Configuration... and the rest of the document workflow.
    DocumentActions* documentActions_ = nullptr;
};
