#pragma once

#include "ModalForm.h"

class QLineEdit;

// Entry of the upper frequency limit of one band.
class TfmGetFreq : public ModalForm {
    Q_OBJECT
public:
    explicit TfmGetFreq(QWidget* parent = nullptr);

    QLabel* Label2;
    QLabel* Label1;
    QLineEdit* edFreq;
    QPushButton* BitBtn2; // Cancel
    QPushButton* BitBtn1; // OK
};
