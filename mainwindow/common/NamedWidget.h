#pragma once

#include <QString>

namespace vmq {

// Gives a control the name the rest of the program (and the tests) find it by.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace vmq
