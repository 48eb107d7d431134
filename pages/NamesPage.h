#pragma once

#include "ConfigPage.h"

class NamesPage : public ConfigPage {
    Q_OBJECT
public:
    explicit NamesPage(PageHost& host, QWidget* parent = nullptr);

    void btnLoadNamesClick();
    void ApplyAntennaName(const tq6::TNetPacket& packet);
};
