#include "RadioPage.h"

#include "ChoiceIndex.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

RadioPage::RadioPage(PageHost& host, QWidget* parent)
    : ConfigPage(host, "shRadio", "gbRadioOptions", "Radio Options Configuration", parent) {
    auto* form = new QFormLayout(group());
    cbRadioNumber = new QComboBox(group());
    cbRadioNumber->setObjectName("cbRadioNumber");
    cbRadioNumber->setEditable(true);
    cbRadioNumber->setInsertPolicy(QComboBox::NoInsert);
    cbRadioNumber->addItems({"Radio 1", "Radio 2", "Radio 3", "Radio 4"});
    cbRadioNumber->setCurrentIndex(0);
    cbRadioNumber->setAccessibleName("Radio number");
    auto* label = new QLabel("&Number", group());
    label->setBuddy(cbRadioNumber);
    form->addRow(label, cbRadioNumber);
}

int RadioPage::RadioIndex() const {
    return ChoiceIndex(cbRadioNumber);
}

void RadioPage::btnRadioLoadClick() {
    host_.SendToDevice(tq6::Msg::RadioSetupRequest, {});
}

void RadioPage::ApplyRadioSetup(const tq6::TNetPacket&) {}

void RadioPage::ShowCivSearch() {}

void RadioPage::ApplyCivAddress(const tq6::TNetPacket&) {}
