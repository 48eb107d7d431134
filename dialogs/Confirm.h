#pragma once

#include "ModalForm.h"

// Yes/No question before something that cannot be undone.
class TfmConfirm : public ModalForm {
    Q_OBJECT
public:
    explicit TfmConfirm(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* BitBtn2; // Yes
    QPushButton* BitBtn1; // No
};
