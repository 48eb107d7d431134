#pragma once

#include "ModalForm.h"

class QLineEdit;

// Entry of a free text, such as a relay name.
class TfmInput : public ModalForm {
    Q_OBJECT
public:
    explicit TfmInput(QWidget* parent = nullptr);

    QLabel* lblPrompt;
    QLineEdit* edInput;
    QPushButton* btnCancel;
    QPushButton* btnOk;
};
