#pragma once

#include <QDialog>
#include <QList>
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
    // Sizes the dialog so every message label shows its whole text: from the designed size it
    // grows wider, up to about half a screen, and then the text wraps onto more lines and the
    // dialog grows taller. Called before every showing, once the texts are set.
    void FitText();

protected:
    enum class Kind { Ok, Cancel, Yes, No };

    // A standard button named `name` that closes the dialog with its kind's result.
    QPushButton* StandardButton(Kind kind, const QString& name);
    // The button Enter presses when no other button has the focus.
    void MarkDefault(QPushButton* button);
    // The button Escape presses; without one Escape closes the dialog like its close box.
    void MarkCancel(QPushButton* button) { cancel_ = button; }
    void SetBackground(const QColor& colour);
    // The size the dialog has when its texts fit; `fixed` keeps the operator from resizing it.
    void SetDesignedSize(const QSize& size, bool fixed);
    // Width at least enough for the window title in a title bar that may reserve room for
    // buttons on both sides.
    int TitleWidth() const;
    void SetFontPixels(int pixels, const QString& family = {});
    // A label across the dialog for a message or prompt: centred, plain text; FitText() makes
    // room for its whole text.
    QLabel* MessageLabel(const QString& name);

    void keyPressEvent(QKeyEvent* event) override;

public:
    // The close box and Escape without a Cancel button count as Cancel.
    void reject() override;

private:
    QPushButton* cancel_ = nullptr;
    QList<QLabel*> messages_;
    QSize designed_;
    bool fixed_ = false;
};
