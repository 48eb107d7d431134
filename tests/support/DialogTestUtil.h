#pragma once

#include "ModalForm.h"

#include <QApplication>

// How many of the tool's dialogs are on screen.
inline int VisibleForms() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<ModalForm*>(w) && w->isVisible();
    return n;
}
