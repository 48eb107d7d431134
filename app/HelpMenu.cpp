/*
 * Adds a Help menu to the main window with an operator's guide and an About box. The guide dialog
 * is built on first use, loads its HTML from the application's resources and is reused afterwards.
 * The About box is built anew each time and deletes itself when closed. Both are parented to the
 * window.
 */
#include "HelpMenu.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpMenu::HelpMenu(QMainWindow& window) : QObject(&window), window_(window) {
    QMenu* helpMenu = window.menuBar()->addMenu("&Help");
    helpMenu->setObjectName("HelpMenu");
    QAction* guide = helpMenu->addAction("Operator's &guide", this, &HelpMenu::ShowGuide);
    guide->setObjectName("actionGuide");
    // HelpContents is the platform's standard help key, F1 on most systems.
    guide->setShortcut(QKeySequence::HelpContents);
    QAction* about = helpMenu->addAction("&About tq6config", this, &HelpMenu::ShowAbout);
    about->setObjectName("actionAbout");
}

void HelpMenu::ShowGuide() {
    // The dialog has no delete-on-close, so Close only hides it and guide_ stays valid for as long
    // as the window lives.
    if (!guide_) {
        auto* dialog = new QDialog(&window_);
        dialog->setObjectName("GuideDialog");
        dialog->setWindowTitle("TQ-6 Halvorn Configuration: operator's guide");
        auto* text = new QTextBrowser(dialog);
        text->setObjectName("GuideText");
        text->setAccessibleName("Operator's guide");
        text->setSource(QUrl("qrc:/help/guide.html"));
        auto* close = new QPushButton("&Close", dialog);
        connect(close, &QPushButton::clicked, dialog, &QDialog::close);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(text, 1);
        layout->addWidget(close, 0, Qt::AlignRight);
        dialog->resize(640, 520);
        guide_ = dialog;
    }
    // Raising and activating the dialog brings an already open guide to the front rather than
    // leaving it behind the window.
    guide_->show();
    guide_->raise();
    guide_->activateWindow();
}

void HelpMenu::ShowAbout() {
    // %1 is the application version, %2 the Qt version the program was built with, and %3 the one
    // it runs on.
    auto* box = new QMessageBox(
        QMessageBox::Information, "About tq6config",
        QStringLiteral("tq6config %1\n\nConfiguration and firmware tool for "
                       "the TQ-6 Halvorn station controller.\n\n"
                       "Licence: GNU General Public License, version 3 "
                       "or later.\nBuilt with Qt %2, running on Qt %3.")
            .arg(QCoreApplication::applicationVersion(), QT_VERSION_STR, qVersion()),
        QMessageBox::Ok, &window_);
    box->setObjectName("AboutBox");
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box window-modal and returns at once.
    box->open();
}
