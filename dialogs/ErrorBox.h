#pragma once

#include "ModalForm.h"

// An input error on the Radio page.
class TfmErrorBox : public ModalForm {
    Q_OBJECT
public:
    explicit TfmErrorBox(QWidget* parent = nullptr);

    QLabel* lblErrorMsg;
    QPushButton* BitBtn1; // OK
};
