/*
 * Builds the green dialog that asks for the upper limit of one band in kHz. The top label carries
 * the band question, while a field below accepts only digits. `ModalDialogs::AskSegmentLimit`
 * fills both texts and reads the field back only when OK is chosen. OK is the default button and
 * Cancel the cancel button.
 */
#include "GetFreq.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

TfmGetFreq::TfmGetFreq(QWidget* parent) : ModalForm(parent) {
    setObjectName("fmGetFreq");
    setWindowTitle("Segment Limit");
    SetBackground(QColor(0xD2, 0xF8, 0xC9));

    Label2 = MessageLabel("Label2");
    // The & makes Alt+F a mnemonic, which moves focus to `edFreq` through the buddy set below.
    Label1 = new QLabel("&Frequency (KHz)", this);
    Label1->setObjectName("Label1");
    edFreq = new QLineEdit(this);
    edFreq->setObjectName("edFreq");
    edFreq->setAlignment(Qt::AlignCenter);
    // Only digits can be typed, and an empty field is accepted too; e.g. "14350" is taken, but
    // "14.35" and "-1" cannot be entered, so an accepted answer may still be an empty string.
    edFreq->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edFreq));
    edFreq->setAccessibleName("Frequency (KHz)");
    Label1->setBuddy(edFreq);

    BitBtn2 = StandardButton(Kind::Cancel, "BitBtn2");
    BitBtn1 = StandardButton(Kind::Ok, "BitBtn1");
    MarkDefault(BitBtn1);
    MarkCancel(BitBtn2);
    // Tab goes from the field to OK and then to Cancel, although Cancel is laid out on the left
    // and OK on the right.
    setTabOrder(edFreq, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(Label2);
    auto* field = new QHBoxLayout;
    field->addWidget(Label1);
    field->addWidget(edFreq, 1);
    layout->addLayout(field);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);

    SetDesignedSize({249, 104}, true);
}
