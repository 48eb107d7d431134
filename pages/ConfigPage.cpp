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
