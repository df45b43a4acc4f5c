// The HTML label draws its first line whole: the dots of capital umlauts, also where the layout
// gives the label no more height than it asks for.

#include "mainwindow/common/HtmlLabel.h"
#include "support/InkRows.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace vmqtest;

namespace {

TEST(HtmlLabel, DrawsTheCapitalUmlautsOfItsFirstLineAsPlainTextDoes)
{
    const struct {
        const char* html;
        const char* plain;
        bool bold;
    } cases[] = {
        { "Öffnen / Erstellen", "Öffnen / Erstellen", false },
        { "<b>Übersee.vmq</b>", "Übersee.vmq", true },
        { "<span style=\"color:#808080\">Ärger</span>", "Ärger", false },
        { "<P align=\"center\">Öffnen...</P>", "Öffnen...", false },
    };
    for (const auto& c : cases) {
        for (const bool tight : { false, true }) {
            HtmlLabel label;
            label.setStyleSheet("background-color: #ffffff;");
            label.setText(QString::fromUtf8(c.html));
            // Tight: exactly the height the label asks for, as a layout gives it.
            label.resize(300, tight ? label.sizeHint().height() : 44);
            QLabel like;
            QFont font = label.font();
            font.setBold(c.bold);
            like.setFont(font);
            like.resize(label.size());
            EXPECT_EQ(inkRows(label), plainInkRows(like, QString::fromUtf8(c.plain), "background-color: #ffffff;"))
                << c.html << (tight ? " (tight)" : "");
        }
    }
}

TEST(HtmlLabel, KeepsRoomForTheUmlautsOfItsFont)
{
    HtmlLabel label;
    EXPECT_EQ(label.contentsMargins().top(), HtmlLabel::RoomAbove(label.font()));
    QFont big = label.font();
    big.setPixelSize(40);
    label.setFont(big);
    EXPECT_EQ(label.contentsMargins().top(), HtmlLabel::RoomAbove(big));
    EXPECT_GE(HtmlLabel::RoomAbove(big), 0);
}

} // namespace
