#pragma once

#include "ConfigPage.h"

class QComboBox;

// Radio setup of the chosen radio; cbRadioNumber also picks the address of every frame.
class RadioPage : public ConfigPage {
    Q_OBJECT
public:
    explicit RadioPage(PageHost& host, QWidget* parent = nullptr);

    // Position chosen in cbRadioNumber, -1 when the operator typed text instead.
    int RadioIndex() const;

    void btnRadioLoadClick();
    void ApplyRadioSetup(const tq6::TNetPacket& packet);
    void ShowCivSearch();
    void ApplyCivAddress(const tq6::TNetPacket& packet);

    QComboBox* cbRadioNumber;
};
