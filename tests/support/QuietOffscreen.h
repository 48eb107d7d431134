#pragma once

#include <QLatin1String>
#include <QtGlobal>

// The offscreen platform warns about every top-level size hint; nothing to see there. Install
// before the QApplication is created.
inline void QuietOffscreenWarnings() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.contains(QLatin1String("propagateSizeHints")))
                return;
            previous(type, context, text);
        });
}

// Headless programs (tests, benchmarks) run offscreen unless the caller chose a platform.
inline void UseOffscreenUnlessChosen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QuietOffscreenWarnings();
}
