/*
 * A group box around a plain-text view that shows each appended line with the time of day and
 * passes the bare line to an optional sink. The view's own context menu gains a save action, which
 * asks for a path through the dialogs callback and writes the whole text with ReplaceFileContents.
 * A failed save is reported in a box.
 */
#include "MessageLog.h"

#include "Dialogs.h"
#include "IniFile.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTime>
#include <QVBoxLayout>
#include <memory>

namespace {
// Lines the log keeps: a peer that floods replies must not grow the window without end.
constexpr int kLogLines = 5000;
} // namespace

MessageLog::MessageLog(std::function<Dialogs&()> dialogs, std::function<void(const QString&)> sink,
                       QWidget* parent)
    : QGroupBox("Messages", parent), dialogs_(std::move(dialogs)), sink_(std::move(sink)) {
    setObjectName("gbMessages");
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    // The view starts out holding the word "Messages" as its first line, until clear() empties it.
    memo_ = new QPlainTextEdit("Messages", this);
    memo_->setObjectName("MsgMemo");
    memo_->setAccessibleName("Message log");
    // Once 5000 lines are held, each new line drops the oldest, so a saved log holds at most that
    // many.
    memo_->setMaximumBlockCount(kLogLines);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setTabChangesFocus(true);
    memo_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo_, &QWidget::customContextMenuRequested, this, &MessageLog::showMenu);
    layout->addWidget(memo_);
}

void MessageLog::append(const QString& line) {
    // Time-stamped on screen; a log file gets the date as well.
    memo_->appendPlainText(QTime::currentTime().toString("HH:mm:ss") + ' ' + line);
    // The sink is called only when one was given, and gets the line without the time stamp.
    if (sink_)
        sink_(line);
}

void MessageLog::clear() {
    memo_->clear();
}

void MessageLog::saveAs() {
    const QString path = dialogs_().AskLogFile();
    if (path.isEmpty())
        return;
    // The added newline ends the last line; ReplaceFileContents yields a reason only when the
    // write fails.
    if (const auto reason = tq6::ReplaceFileContents(path, memo_->toPlainText().toUtf8() + '\n'))
        dialogs_().ReportError("The log could not be saved to " + path + ": " + *reason);
}

void MessageLog::showMenu(const QPoint& at) {
    // exec() blocks until the menu closes, so the unique_ptr deletes the menu once the choice is
    // handled.
    std::unique_ptr<QMenu> menu(memo_->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction("Save log...", this, &MessageLog::saveAs);
    menu->exec(memo_->mapToGlobal(at));
}
