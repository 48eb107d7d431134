/*
 * Builds the green dialog for entering free text: a prompt label over a single-line field, with
 * Cancel on the left and OK on the right. OK is the default and Cancel the cancel button.
 * `ModalDialogs::AskText` sets the prompt and the initial text before each showing.
 */
#include "Input.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfmInput::TfmInput(QWidget* parent) : ModalForm(parent) {
    setObjectName("fmInput");
    setWindowTitle("Input");
    SetBackground(QColor(0xD2, 0xF8, 0xC9));
    SetFontPixels(13);

    lblPrompt = MessageLabel("lblPrompt");
    edInput = new QLineEdit(this);
    edInput->setObjectName("edInput");
    edInput->setAccessibleName("Input");
    // The prompt is the field's buddy, so an & in a prompt text set later makes a mnemonic that
    // jumps to the field.
    lblPrompt->setBuddy(edInput);

    btnCancel = StandardButton(Kind::Cancel, "btnCancel");
    btnOk = StandardButton(Kind::Ok, "btnOk");
    MarkDefault(btnOk);
    MarkCancel(btnCancel);
    // Tab runs from the field to OK, then to Cancel.
    setTabOrder(edInput, btnOk);
    setTabOrder(btnOk, btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(lblPrompt);
    layout->addWidget(edInput);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons);

    SetDesignedSize({320, 104}, false);
}
