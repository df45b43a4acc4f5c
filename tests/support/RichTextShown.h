#pragma once

#include <QLabel>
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

// What `label` shows of its text, read as the label reads it (plain, rich or decided by its text).
inline std::string shownText(const QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? richTextShown(label->text()) : label->text().toStdString();
}

} // namespace vmqtest
