/*
 * Builds the red dialog for firmware update errors: a message label over one centred OK button
 * that is the default. It uses Tahoma at 13 pixels and re-centres itself on its parent whenever it
 * becomes the active window.
 */
#include "ErrorDlg.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

TfmError::TfmError(QWidget* parent) : ModalForm(parent) {
    setObjectName("fmError");
    setWindowTitle("Error");
    SetBackground(QColor(0xE0, 0x50, 0x50));
    SetFontPixels(13, "Tahoma");
    // The window text colour is taken back from the application palette, so the message keeps the
    // usual text colour on the red background.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    setPalette(pal);

    Label1 = MessageLabel("Label1");
    btnOk = StandardButton(Kind::Ok, "btnOk");
    MarkDefault(btnOk);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Label1, 1);
    layout->addWidget(btnOk, 0, Qt::AlignHCenter);

    SetDesignedSize({320, 104}, false);
}

void TfmError::FormActivate() {
    CentreOnParent();
}

// Every `WindowActivate` re-centres the dialog before the event is passed on, so `ModalForm`'s own
// handling still runs.
bool TfmError::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return ModalForm::event(event);
}
