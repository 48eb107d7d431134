#pragma once

#include "Settings.h"
#include "Station.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Dialogs;
class StationFileActions;
class DocumentActions;
class QAction;
class ModalDialogs;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class RadioPage;
class NamesPage;
class AntennaPage;
class RelayPage;
class SegmentsPage;
class TfrmUploader;

namespace tq6 {
class DeviceLink;
class FirmwareUpdate;
} // namespace tq6

// The main window: builds the controls and pages, lays them out and shows them. The pages
// render the station's model and send their edits to the station, which owns the link (the
// port, the tick and the receive path). The window shows the link's state, runs backups,
// comparisons and restores through the station and asks the operator; it holds no protocol
// logic of its own.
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
    // false if it is not listed.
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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildWindow();
    void FormCreate();
    void FormShow();
    void FillPortList();
    void RefreshPortList(const QStringList& ports);
    void CommListBoxClick();
    // The facts that tell each entry's port apart, as its tool tip and accessible description.
    void DescribePortEntries();
    // File > Add Network Port...: a ser2net port joins the list and the settings file.
    void AddNetworkPortClick();
    void ShowLinkState();
    void ShowFirmwareVersion(const QString& text);
    // The port list, the pages and the file actions locked while something has the link to
    // itself.
    void LockForLongOperation(bool locked);
    // Help > Operator's guide (F1) and Help > About.
    void ShowGuide();
    void ShowAbout();
    // The log's context menu, and File > Save log...
    void ShowLogMenu(const QPoint& at);
    void SaveLogClick();
    bool UploadActive() const;
    // The port list and the pages other than the Firmware page, locked while an upload has
    // the line.
    void LockForUpload(bool uploading);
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
    tq6::FirmwareUpdate* firmwareUpdate_ = nullptr;
    bool shown_ = false;
    bool closeAfterUpload_ = false;
    QString interruptedBy_; // the signal's name, once one came
    // File > Backup..., Compare with Backup... and Restore...
    StationFileActions* fileActions_ = nullptr;
    // File > Open Configuration... and the rest of the document workflow.
    DocumentActions* documentActions_ = nullptr;

    // Controls; the design's names are their object names.
    QGroupBox* gbComm;
    QLabel* ledComm; // the link indicator
    QLabel* lblComm; // the port in use
    QListWidget* CommListBox;
    QPushButton* BitBtn1; // "Close App"
    QGroupBox* gbMessages;
    QPlainTextEdit* MsgMemo; // the message log
    QTabWidget* PageControl1;
    QLabel* StatusPanel;
    QAction* actionBackup;
    QAction* actionRestore;
    QAction* actionCompare;
    QWidget* guide_ = nullptr;

    RadioPage* radioPage;
    NamesPage* namesPage;
    AntennaPage* antennaPage;
    RelayPage* relayPage;
    SegmentsPage* segmentsPage;
    QWidget* firmwareSheet;
    TfrmUploader* frmUploader1;
};
