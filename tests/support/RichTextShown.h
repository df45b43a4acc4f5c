#pragma once

#include <QString>
#include <QTextDocument>

#include <string>

namespace vmqtest {

// What a rich-text label or message shows of `html`: its text as the reader sees it.
inline std::string richTextShown(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText().trimmed().toStdString();
}
inline std::string richTextShown(const std::string& html) { return richTextShown(QString::fromStdString(html)); }

} // namespace vmqtest
