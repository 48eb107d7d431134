#pragma once

#include "MainForm.h"

#include <QPlainTextEdit>
#include <QStringList>

// The message log as its lines; none for an empty log.
inline QStringList logLines(const TfmMain& w) {
    const QString text = w.MsgMemo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}
