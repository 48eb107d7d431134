#pragma once

#include "ConfigPage.h"

class AntennaPage : public ConfigPage {
    Q_OBJECT
public:
    explicit AntennaPage(PageHost& host, QWidget* parent = nullptr);

    void btnAntennaLoadClick();
    void ApplyAntennaTable(const tq6::TNetPacket& packet);
};
