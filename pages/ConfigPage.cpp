#include "ConfigPage.h"

#include <QVBoxLayout>

ConfigPage::ConfigPage(PageHost& host, const QString& sheetName, const QString& groupName,
                       const QString& groupCaption, QWidget* parent)
    : QWidget(parent), host_(host), group_(new QGroupBox(groupCaption, this)) {
    setObjectName(sheetName);
    group_->setObjectName(groupName);
    group_->setAccessibleName(groupCaption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(group_);
}

QVBoxLayout* ConfigPage::makeGroupLayout() {
    auto* outer = new QVBoxLayout(group_);
    outer->setContentsMargins(8, 4, 8, 6);
    outer->setSpacing(6);
    return outer;
}

QGridLayout* ConfigPage::makeTwoColumnGrid(int rowSpacing) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(rowSpacing);
    grid->setColumnMinimumWidth(2, 16);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    return grid;
}
