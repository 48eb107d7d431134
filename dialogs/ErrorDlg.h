#pragma once

#include "ModalForm.h"

// Errors of the firmware update before it starts.
class TfmError : public ModalForm {
    Q_OBJECT
public:
    explicit TfmError(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* btnOk;

    // Centres the dialog on the main window each time it becomes the active window.
    void FormActivate();

protected:
    bool event(QEvent* event) override;
};
