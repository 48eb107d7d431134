/*
 * Builds the red Yes/No confirmation dialog: the message label takes the spare height, and Yes and
 * No sit centred with 40 pixels between them. Yes is marked as the default button and No as the
 * cancel button, so Escape answers No. `ModalDialogs::AskConfirmation` fills the label, focuses No
 * and compares the result with `mrYes`.
 */
#include "Confirm.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

TfmConfirm::TfmConfirm(QWidget* parent) : ModalForm(parent) {
    setObjectName("fmConfirm");
    setWindowTitle("Confirmation");
    SetBackground(QColor(0xE0, 0x50, 0x50));
    SetFontPixels(13);

    Label1 = MessageLabel("Label1");
    BitBtn2 = StandardButton(Kind::Yes, "BitBtn2");
    BitBtn1 = StandardButton(Kind::No, "BitBtn1");
    MarkDefault(BitBtn2);
    MarkCancel(BitBtn1);
    // No comes first, so a reflexive Enter on opening answers No.
    setTabOrder(BitBtn1, BitBtn2);

    // The label gets stretch 1 so a long question grows the text area, not the button row.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Label1, 1);
    auto* buttons = new QHBoxLayout;
    // Stretches on both sides keep the two buttons centred however wide the dialog becomes.
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);
    buttons->addSpacing(40);
    buttons->addWidget(BitBtn1);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    SetDesignedSize({365, 103}, false);
}
