#pragma once

#include <QGroupBox>
#include <functional>

class Dialogs;
class QPlainTextEdit;

// The window's message log: one time-stamped line per event, a bounded number of them, and a
// context menu that saves them to a file.
class MessageLog : public QGroupBox {
    Q_OBJECT
public:
    // Wide enough for a typical time-stamped line ("12:34:56 Upper limit for 160M received").
    static constexpr int kWidth = 330;

    // `sink`, when set, also gets every line (a --log-file), without the time of day.
    MessageLog(std::function<Dialogs&()> dialogs, std::function<void(const QString&)> sink,
               QWidget* parent = nullptr);

    void append(const QString& line);
    void clear();
    // Asks for a file and writes the log's lines to it.
    void saveAs();

private:
    void showMenu(const QPoint& at);

    std::function<Dialogs&()> dialogs_;
    std::function<void(const QString&)> sink_;
    QPlainTextEdit* memo_;
};
