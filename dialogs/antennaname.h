#pragma once

#include "ModalForm.h"

#include <QValidator>

class QGroupBox;
class QLineEdit;

// The name as it is shown before editing: whole characters up to the ten bytes the controller
// keeps.
QString CutAntennaName(const QString& text);

// The name as it goes to the controller: whole characters up to ten UTF-8 bytes, then filled
// with spaces to exactly ten bytes.
QString PadAntennaName(const QString& text);

// Refuses an edit that breaks the rule for a name given as text (tq6::CheckNameText, the same
// rule a backup's names keep): longer than ten bytes of UTF-8, so a name with letters outside
// ASCII cannot outgrow the controller's field, or holding a control character (a pasted tab
// or line break).
class AntennaNameValidator : public QValidator {
public:
    explicit AntennaNameValidator(QObject* parent) : QValidator(parent) {}
    State validate(QString& input, int& pos) const override;
};

// Entry of one antenna name; it can only be left through its buttons or Escape.
class TfmAntennaName : public ModalForm {
    Q_OBJECT
public:
    explicit TfmAntennaName(QWidget* parent = nullptr);

    QGroupBox* gbName;
    QLabel* Label1;
    QLineEdit* edName;
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel

protected:
    void closeEvent(QCloseEvent* event) override;
};
