#pragma once

// The path fields of the tools pages are labels or typed edits; the choosers fill either.

#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace vmq {

inline void SetPageField(QWidget* field, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(field))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(text);
}

inline QString PageFieldText(const QWidget* field)
{
    if (auto* label = qobject_cast<const QLabel*>(field))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(field))
        return edit->text();
    return {};
}

} // namespace vmq
