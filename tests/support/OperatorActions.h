#pragma once

// What the operator does with the keyboard and the mouse, for tests that act as the operator.

#include "RelayPage.h"
#include "WindowTestUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

// Brings a page of the window to the front with a click on its tab.
inline bool ShowPage(QWidget& window, const QString& tab) {
    QTabBar* bar = Find<QTabWidget>(window, "PageControl1")->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) != tab)
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        return bar->currentIndex() == i;
    }
    return false;
}

// Chooses an entry with the arrow keys: down once (a box with typed text has no entry to move
// from), up to the first entry, then down to the one wanted.
inline void ChooseWithKeys(QComboBox* box, int position) {
    QTest::keyClick(box, Qt::Key_Down);
    for (int i = 0; i < box->count(); ++i)
        QTest::keyClick(box, Qt::Key_Up);
    for (int i = 0; i < position; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// Types over the text of a field or an editable box: a click into it, select all, the letters.
inline void TypeOver(QWidget* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// Moves the focus with Tab until `target` has it, as the operator reaches a control from the
// keyboard; false if Tab never gets there.
inline bool TabTo(QWidget* target) {
    for (int i = 0; i < 100 && !target->hasFocus(); ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : target->window(), Qt::Key_Tab);
    }
    return target->hasFocus();
}

inline RelayPanel* PanelOf(const QObject& root, int relay) {
    return Find<RelayPanel>(root, QStringLiteral("btnRelay%1").arg(relay));
}

// The sixteen relay panels as one string: '.' clear, 't' set by a toggle, 'D' set as the
// controller says, '?' anything else.
inline QString RelayColours(const QObject& root) {
    QString s;
    for (int r = 1; r <= tq6::kRelayCount; ++r) {
        const QColor c = PanelOf(root, r)->colour();
        s += c == RelayPage::kClear        ? '.'
             : c == RelayPage::kToggledSet ? 't'
             : c == RelayPage::kDeviceSet  ? 'D'
                                           : '?';
    }
    return s;
}
