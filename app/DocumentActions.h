#pragma once

#include "ConfigDocument.h"
#include "Station.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class Dialogs;
class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QUndoGroup;
class StationFileActions;

// A configuration file opened in the window as a document: File > Open Configuration, Save,
// Save As, Close Configuration and Apply to Controller, Edit > Undo and Redo. While a document
// is open it stands in for the controller behind the Station, the pages edit it, and nothing
// is sent on the port: the link's clock stands still and what would use the line is locked.
// Unsaved changes are never dropped without asking.
class DocumentActions : public QObject {
    Q_OBJECT
public:
    struct Window {
        QMainWindow* window = nullptr; // its title shows the file, with the modified mark
        std::function<Dialogs&()> dialogs;
        std::function<void(const QString&)> log;
        // What uses the line (the port list, the firmware page, backup, compare and restore)
        // locked while a document is open.
        std::function<void(bool)> lockLine;
        // The pages show again what the controller holds.
        std::function<void()> reloadPages;
        // The window's title while no document is open.
        QString caption;
    };

    DocumentActions(tq6::Station& station, StationFileActions& fileActions, Window window,
                    QObject* parent = nullptr);
    ~DocumentActions() override;

    // Adds Open Configuration, Save, Save As, Close Configuration and Apply to Controller to
    // `file`, Undo and Redo to `edit`.
    void addActions(QMenu* file, QMenu* edit);

    void Open();
    bool Save();
    bool SaveAs();
    void Close();
    void Apply();
    // Whether the window may close (or another document take this one's place): true when
    // nothing is unsaved, or the operator saved or discarded it; false on Cancel.
    bool MayClose();

    tq6::ConfigDocument* document() const { return document_.get(); }

private:
    void Show();
    void Drop();

    tq6::Station& station_;
    // The station may go first when the window is torn down.
    QPointer<tq6::Station> stationAlive_;
    StationFileActions& fileActions_;
    Window window_;
    std::unique_ptr<tq6::ConfigDocument> document_;
    QUndoGroup* undo_;
    // Whether a controller was linked when the document was opened: Apply needs one.
    bool linked_ = false;
    QPointer<QLabel> status_;
    QAction* actionOpen_ = nullptr;
    QAction* actionSave_ = nullptr;
    QAction* actionSaveAs_ = nullptr;
    QAction* actionClose_ = nullptr;
    QAction* actionApply_ = nullptr;
};
