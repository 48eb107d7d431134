#pragma once

#include "ConfigPage.h"

#include <QLineEdit>
#include <array>
#include <functional>

class QLabel;
class QPushButton;

// A band limit field: the operator cannot type into it; a click, Enter or Space opens the
// entry dialog instead.
class SegmentField : public QLineEdit {
    Q_OBJECT
public:
    SegmentField(int band, QWidget* parent);
    int band() const { return band_; }
    std::function<void()> onOpen;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    int band_;
    bool pressed_ = false;
};

// Upper frequency limit of each band; a band's lower limit is the next lower band's upper one.
class SegmentsPage : public ConfigPage {
    Q_OBJECT
public:
    SegmentsPage(tq6::Station& station, DialogsProvider dialogs, QWidget* parent = nullptr);

private:
    // Load: asks the controller for all twelve limits (also a link-up load).
    void btnLoadSegmentsClick();
    void btnDefaultSegmentsClick();
    // Asks for band `band`'s limit (shared by all twelve fields; the design names it after
    // the first, ed160).
    void ed160Click(int band);
    // A limit of the model changed (`item` counted from 0, -1 for all).
    void LimitChanged(int item, tq6::ChangeCause cause);
    // Shows the chosen radio's limits the controller has reported.
    void ShowLimits();

    QLabel* Label32;
    QLabel* Label33;
    // Index = band - 1: ed160 ... ed6.
    std::array<SegmentField*, 12> SegmentEdits{};
    QPushButton* btnDefaultSegments;
    QPushButton* btnLoadSegments;
};
