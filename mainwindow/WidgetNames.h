#pragma once

#include <QLabel>
#include <QString>

namespace vmq {

// The window's controls carry the names the rest of the program knows them by.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A word-wrapping label that shows HTML.
inline QLabel* htmlLabel(const QString& text, const char* name)
{
    auto* label = named(new QLabel(text), name);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

} // namespace vmq
