#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

class QLabel;
class QPushButton;

// Results the dialogs close with, one per standard button.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Where the client area of a `dialog` goes to sit centred over the client area `main`.
// Each half is taken in whole pixels, the remainder dropped, before the sums.
QPoint CentredOver(const QRect& main, const QSize& dialog);

// What the seven small dialogs have in common: a coloured background, standard buttons that
// close with their result, and Escape pressing the button marked Cancel.
class ModalForm : public QDialog {
    Q_OBJECT
public:
    explicit ModalForm(QWidget* parent = nullptr);

    // Moves the dialog so it sits centred over its parent window.
    void CentreOnParent();

protected:
    enum class Kind { Ok, Cancel, Yes, No };

    // A standard button named `name` that closes the dialog with its kind's result.
    QPushButton* StandardButton(Kind kind, const QString& name);
    // The button Enter presses when no other button has the focus.
    void MarkDefault(QPushButton* button);
    // The button Escape presses; without one Escape closes the dialog like its close box.
    void MarkCancel(QPushButton* button) { cancel_ = button; }
    void SetBackground(const QColor& colour);
    void SetFontPixels(int pixels, const QString& family = {});
    // A one-line label across the dialog: centred, plain text, never wider than the dialog.
    QLabel* MessageLabel(const QString& name);

    void keyPressEvent(QKeyEvent* event) override;

public:
    // The close box and Escape without a Cancel button count as Cancel.
    void reject() override;

private:
    QPushButton* cancel_ = nullptr;
};
