#pragma once

#include <QComboBox>

// The chosen position of an editable drop-down list: -1 when the text in its edit is not one of
// its entries (typed by the operator), as the controller expects 0xFF for "nothing chosen".
inline int ChoiceIndex(const QComboBox* box) {
    if (!box->isEditable())
        return box->currentIndex();
    const int at = box->currentIndex();
    if (at >= 0 && box->itemText(at) == box->currentText())
        return at;
    return box->findText(box->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}
