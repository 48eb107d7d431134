/*
 * Builds the red error box for input errors on the Radio page: a message label that takes the
 * spare height above one OK button, centred, which is the default.
 */
#include "ErrorBox.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

TfmErrorBox::TfmErrorBox(QWidget* parent) : ModalForm(parent) {
    setObjectName("fmErrorBox");
    setWindowTitle("Error");
    SetBackground(QColor(0xE0, 0x50, 0x50));
    SetFontPixels(13);

    lblErrorMsg = MessageLabel("lblErrorMsg");
    BitBtn1 = StandardButton(Kind::Ok, "BitBtn1");
    MarkDefault(BitBtn1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(lblErrorMsg, 1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

    SetDesignedSize({365, 103}, false);
}
