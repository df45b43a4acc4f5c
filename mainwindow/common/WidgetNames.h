#pragma once

#include "mainwindow/common/HtmlLabel.h"
#include "mainwindow/common/NamedWidget.h"

#include <QLabel>
#include <QString>

namespace vmq {

// A named, word-wrapping label that shows HTML.
inline QLabel* htmlLabel(const QString& text, const char* name)
{
    auto* label = named(new HtmlLabel(), name);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

} // namespace vmq
