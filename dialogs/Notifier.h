#pragma once

#include "ModalForm.h"

// Notices raised by messages from the controller.
class TfmNotifier : public ModalForm {
    Q_OBJECT
public:
    explicit TfmNotifier(QWidget* parent = nullptr);

    QLabel* Msg;
    QPushButton* BitBtn1; // OK
};
