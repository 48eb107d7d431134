#pragma once

#include <QObject>

class QDialog;
class QMainWindow;

// Help > Operator's guide (F1) and Help > About, on the window's menu bar. The guide opens
// beside the window and stays until closed; the About box sits over the window.
class HelpMenu : public QObject {
    Q_OBJECT
public:
    explicit HelpMenu(QMainWindow& window);

private:
    void ShowGuide();
    void ShowAbout();

    QMainWindow& window_;
    QDialog* guide_ = nullptr;
};
