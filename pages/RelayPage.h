#pragma once

#include "ConfigPage.h"

class RelayPage : public ConfigPage {
    Q_OBJECT
public:
    explicit RelayPage(PageHost& host, QWidget* parent = nullptr);

    void btnLoadRelaysClick();
    void ApplyRelayTable(const tq6::TNetPacket& packet);

    // The 50 ms tick counts the press countdown that tells a click from a long press.
    void TickPressCountdown() {
        if (RelayPressTicks > 0)
            RelayPressTicks--;
    }
    int RelayPressTicks = 0;
};
