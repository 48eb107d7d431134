/*
 * Lets the window open a configuration file as a document and edit it in place of the controller,
 * and handles saving, closing and applying it from the File and Edit menus. Open first checks that
 * no firmware update is running and that the current document may be replaced. It then loads the
 * file, stops the link's tick, locks the line, points the station's pages at the document and
 * joins its undo stack to the group. Close undoes these steps and reloads the pages from the
 * controller when the port is open. Show keeps the actions, the window title and a status-bar
 * label in step with whether a document is open and modified.
 */
#include "DocumentActions.h"

#include "Dialogs.h"
#include "FirmwareUpdate.h"
#include "StationFileActions.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QUndoGroup>

using namespace tq6;

// stationAlive_ watches the same station through a QPointer, so the destructor can tell whether
// the station was destroyed first; the undo group is this object's child and goes with it.
DocumentActions::DocumentActions(Station& station, StationFileActions& fileActions, Window window,
                                 QObject* parent)
    : QObject(parent), station_(station), stationAlive_(&station), fileActions_(fileActions),
      window_(std::move(window)), undo_(new QUndoGroup(this)) {}

// With no document open there is nothing to detach; otherwise the unique_ptr member destroys the
// document only after this body has run.
DocumentActions::~DocumentActions() {
    if (!document_)
        return;
    // The document's last signals (its undo history going with it says "clean" once more) must
    // not reach this object, whose actions may already be gone with the window's menus.
    document_->disconnect(this);
    // The pages must not be left on a source that goes with this object.
    if (stationAlive_)
        station_.setSource(nullptr);
}

namespace {
// Gives an action the object name that tests find it by, and uses one text as both its status tip
// and its tool tip; it returns the action so calls can wrap the add below.
QAction* Named(QAction* action, const char* name, const QString& tip) {
    action->setObjectName(QString::fromLatin1(name));
    action->setStatusTip(tip);
    action->setToolTip(tip);
    return action;
}
} // namespace

void DocumentActions::addActions(QMenu* file, QMenu* edit) {
    // The new actions go before whatever leads the File menu, in the order added; on an empty menu
    // value(0) gives null, and inserting before null appends.
    QAction* first = file->actions().value(0);
    // Each action is owned by the File menu, and its triggered signal calls the given member of
    // this object.
    const auto add = [&](const QString& text, auto slot) {
        auto* a = new QAction(text, file);
        connect(a, &QAction::triggered, this, slot);
        file->insertAction(first, a);
        return a;
    };
    actionOpen_ =
        Named(add("&Open Configuration...", &DocumentActions::Open), "actionOpenConfiguration",
              "Open a configuration file to look at or edit without the controller");
    actionOpen_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    actionSave_ = Named(add("&Save", &DocumentActions::Save), "actionSave",
                        "Save the configuration to its file");
    actionSave_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    actionSaveAs_ = Named(add("Save &As...", &DocumentActions::SaveAs), "actionSaveAs",
                          "Save the configuration to another file");
    actionSaveAs_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    actionClose_ =
        Named(add("C&lose Configuration", &DocumentActions::Close), "actionCloseConfiguration",
              "Close the configuration file and return to the controller");
    actionApply_ = Named(add("A&pply to Controller...", &DocumentActions::Apply), "actionApply",
                         "Show what the configuration would change on the controller, and "
                         "write it");
    // The separator, also placed before the old first entry, sets the document actions apart from
    // the menu's earlier entries.
    file->insertSeparator(first);

    // The group's actions follow its active stack: they are enabled only when that stack has
    // something to undo or redo, and they stay disabled while no stack is active.
    QAction* undo = undo_->createUndoAction(edit, QStringLiteral("&Undo"));
    Named(undo, "actionUndo", "Undo the last edit of the configuration");
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* redo = undo_->createRedoAction(edit, QStringLiteral("&Redo"));
    Named(redo, "actionRedo", "Redo the edit undone last");
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addAction(undo);
    edit->addAction(redo);

    // Run once now so that, with no document yet, Save, Save As, Close and Apply start disabled
    // and the title is the plain caption.
    Show();
}

// The question names only the file part of the path. With Save chosen, a failed write returns
// false, so nothing is closed or replaced.
bool DocumentActions::MayClose() {
    if (!document_ || !document_->isModified())
        return true;
    const QString name = QFileInfo(document_->path()).fileName();
    switch (window_.dialogs().AskSaveChanges("The configuration " + name +
                                             " has changes that are not saved. Save them?")) {
    case SaveChoice::Save:
        return Save();
    case SaveChoice::Discard:
        window_.log("Changes to " + name + " discarded");
        return true;
    case SaveChoice::Cancel:
        return false;
    }
    // Reached only by a value outside the three choices, which keeps the document.
    return false;
}

void DocumentActions::Open() {
    // A document stops the link's clock, which an update's waits run on.
    if (station_.firmware().active()) {
        window_.dialogs().ReportError(
            "A firmware update is running. Open the configuration once it has ended.");
        return;
    }
    // Asked before the file dialog, so a Cancel here leaves the open document and its unsaved
    // edits untouched.
    if (!MayClose())
        return;
    // SaveAs calls the same dialog with true; an empty path means the operator chose no file, and
    // nothing changes.
    const QString path = window_.dialogs().AskConfigurationFile(false);
    if (path.isEmpty())
        return;
    DocumentOpening opened = ConfigDocument::open(path);
    // An error that already begins with the path is shown as it is; any other is wrapped, so "not
    // a backup" becomes "The backup cannot be used: not a backup.".
    if (!opened.document) {
        // The words a restore uses for a file it refuses; here nothing would be sent anyway.
        window_.dialogs().ReportError(opened.error.startsWith(path)
                                          ? opened.error
                                          : "The backup cannot be used: " + opened.error + '.');
        return;
    }
    // linked_ is taken only when no document was open. A document that replaces another keeps the
    // first one's value, because the tick stayed off in between.
    const bool first = !document_;
    // Drop clears the station's source and removes the old undo stack from the group before the
    // old document is destroyed, so neither keeps a pointer to it.
    Drop();
    if (first)
        linked_ = station_.link().isOpen() && station_.link().state() == lsConnected;
    document_ = std::move(opened.document);
    // Nothing goes out on the line while the document is open: no polls, no loads.
    station_.link().setTicking(false);
    window_.lockLine(true);
    station_.setSource(document_.get());
    // The stack must be in the group before it can become the active one that Undo and Redo act
    // on.
    undo_->addStack(&document_->undoStack());
    undo_->setActiveStack(&document_->undoStack());
    // Modified and path changes rerun Show, so the title's mark and the file name follow edits,
    // saves and a Save As to another path.
    connect(document_.get(), &ConfigDocument::modifiedChanged, this, &DocumentActions::Show);
    connect(document_.get(), &ConfigDocument::pathChanged, this, &DocumentActions::Show);
    connect(document_.get(), &ConfigDocument::refused, this,
            [this](const QString& text) { window_.dialogs().ReportError(text); });
    // The log line lists the document's radio numbers; radios 1 and 3 give "(radio 1, 3)".
    QStringList numbers;
    for (const int r : document_->radios())
        numbers << QString::number(r);
    window_.log("Opened " + QFileInfo(path).fileName() + " (radio " + numbers.join(", ") +
                "): editing the file, not the controller");
    Show();
}

// write() returns a reason only on failure, so an empty optional means the file was written.
// MayClose relies on the bool result.
bool DocumentActions::Save() {
    if (!document_)
        return false;
    if (const auto reason = document_->write()) {
        window_.dialogs().ReportError("The configuration could not be saved to " +
                                      document_->path() + ": " + *reason);
        return false;
    }
    window_.log("Saved " + document_->path());
    return true;
}

// Unlike Save, this writes to a newly chosen path; an empty choice counts as not saved.
bool DocumentActions::SaveAs() {
    if (!document_)
        return false;
    const QString path = window_.dialogs().AskConfigurationFile(true);
    if (path.isEmpty())
        return false;
    if (const auto reason = document_->writeTo(path)) {
        window_.dialogs().ReportError("The configuration could not be saved to " + path + ": " +
                                      *reason);
        return false;
    }
    window_.log("Saved " + path);
    return true;
}

void DocumentActions::Close() {
    if (!document_ || !MayClose())
        return;
    // The name is taken before Drop, which destroys the document.
    const QString name = QFileInfo(document_->path()).fileName();
    Drop();
    // The line is unlocked and the tick restarted only after the document is gone, so nothing sent
    // in between goes to a document source.
    window_.lockLine(false);
    station_.link().setTicking(true);
    window_.log("Closed " + name + ": the window shows the controller again");
    if (station_.link().isOpen())
        window_.reloadPages();
    Show();
}

// Leaves the line lock and the tick alone; Open and Close each set those themselves.
void DocumentActions::Drop() {
    if (!document_)
        return;
    station_.setSource(nullptr);
    undo_->removeStack(&document_->undoStack());
    document_.reset();
}

void DocumentActions::Apply() {
    if (!document_)
        return;
    // The line is the controller's again for as long as this runs.
    station_.link().setTicking(true);
    // The file actions receive the document's backup and file name, with the tick running so they
    // can talk to the controller; the tick stops again when they return.
    fileActions_.Apply(document_->backup(), QFileInfo(document_->path()).fileName());
    station_.link().setTicking(false);
    // The file actions unlock what they locked; the document keeps the line locked.
    window_.lockLine(true);
}

// Apply is enabled only with a document open and a controller linked when the first document was
// opened.
void DocumentActions::Show() {
    const bool open = document_ != nullptr;
    // The actions are null until addActions has created them.
    for (QAction* a : {actionSave_, actionSaveAs_, actionClose_})
        if (a)
            a->setEnabled(open);
    if (actionApply_)
        actionApply_->setEnabled(open && linked_);
    QMainWindow* w = window_.window;
    // Deleting the status label through its QPointer sets it to null, so the next open makes a new
    // one; with no label, the delete does nothing.
    if (!open) {
        w->setWindowTitle(window_.caption);
        w->setWindowModified(false);
        // Gone with the document: the status bar's one label is the firmware version again.
        delete status_;
        return;
    }
    const QString name = QFileInfo(document_->path()).fileName();
    // Qt replaces "[*]" with the modified mark only while setWindowModified(true) is in force, so
    // "site.cfg[*] - " shows as "site.cfg* - " after an edit.
    w->setWindowTitle(name + "[*] - " + window_.caption);
    w->setWindowModified(document_->isModified());
    if (!status_) {
        status_ = new QLabel(w->statusBar());
        status_->setObjectName("DocumentStatus");
        status_->setTextFormat(Qt::PlainText);
        status_->setAccessibleDescription("What the window edits");
        w->statusBar()->addWidget(status_);
    }
    status_->setText("Editing the file " + name + ", not the controller");
    // A screen reader reads the name; it follows the text.
    status_->setAccessibleName(status_->text());
}
