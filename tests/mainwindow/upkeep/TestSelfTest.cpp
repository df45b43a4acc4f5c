// The self-test's rules, the arrow, the about box and the help contexts: no window needed.

#include "core/HelpFile.h"
#include "mainwindow/services/HelpContexts.h"
#include "mainwindow/upkeep/SelfTest.h"
#include "mainwindow/common/TArrow.h"
#include "mainwindow/upkeep/TfmAbout.h"
#include "support/Screenshot.h"
#include "support/SigningIdentity.h"
#include "support/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>

using namespace vmqtest;

namespace {

// Checks the rules behind the self-test, help, arrow and about box without opening the main
// window. SpeedBarMaximum and the module list are checked against tables. Signature verdicts come
// from a temporary trust chain. Help contexts are mapped from page and tab, and HelpFile gets a
// temporary folder and a recording opener so no browser starts. The arrow is rendered into an
// offscreen image and probed pixel by pixel, and the about box's labels are read by object name.
TEST(SelfTestRules, SpeedBarMaximumTakesExactCeilings)
{
    // Inputs sit exactly on or one byte past whole multiples of this, so the table shows where the
    // result rounds up.
    const uint64_t mb = 1048576;
    struct Case {
        uint64_t a, b;
        int maximum;
    } cases[] = {
        { 10 * mb, 10 * mb, 11 },         // m = 10 gives 11, never 12
        { 10 * mb + 1, 10 * mb + 1, 13 }, // m = 11
        { 0, 0, 0 },                      // no AES instructions: the second pair is all zero
        { 1, 0, 2 },                      // a trickle still counts as one MB/s
        { 19 * mb, 19 * mb, 21 },
        { UINT64_MAX, UINT64_MAX, 0x7fffffff }, // no overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(vmq::SpeedBarMaximum(c.a, c.b), c.maximum) << c.a << " " << c.b;
}

TEST(SelfTestRules, ModulesInCheckingOrderAndTheNotesOfOneBadModule)
{
    // Fields are positional: the three core modules, filterLoaded, then the filter's DLL and
    // driver, which are left out while filterLoaded is false.
    vmq::SelfTestModuleSources s { "/p/VMQuor8", "/p/ZORA19.dll", "/p/ZORA1964.sys", false, "/p/VMQFilter.DLL",
        "/p/VMQuorFlt.sys" };
    EXPECT_EQ(vmq::SelfTestModules(s), QStringList({ "/p/VMQuor8", "/p/ZORA19.dll", "/p/ZORA1964.sys" }));
    s.filterLoaded = true;
    EXPECT_EQ(vmq::SelfTestModules(s).size(), 5);

    // A private chain: one anchor and two code-signing leaves under it, where only the signer
    // carries the accepted name.
    TempSystemRoot root;
    Identity anchor, signer, stranger;
    Make(anchor, "Anker", nullptr, true);
    Make(signer, "Velmorande Code Signing", &anchor, false, "codeSigning");
    Make(stranger, "Jemand", &anchor, false, "codeSigning");
    WritePem(root.sub("anchor.pem"), anchor.cert);
    const QStringList modules = { QString::fromStdString(root.sub("a")), QString::fromStdString(root.sub("b")),
        QString::fromStdString(root.sub("c")) };
    for (const QString& m : modules)
        WriteBytes(m.toStdString(), "module " + m.toStdString());
    // Three outcomes: a has the accepted signer, b a valid signer with the wrong name, and c the
    // accepted signer but content rewritten after signing.
    Sign(modules[0].toStdString(), { &signer });
    Sign(modules[1].toStdString(), { &stranger });
    Sign(modules[2].toStdString(), { &signer });
    WriteBytes(modules[2].toStdString(), "changed after signing");
    const vmq::ModuleVerdicts v
        = vmq::CheckModuleSignatures(modules, { "Velmorande Code Signing" }, root.sub("anchor.pem"));
    // Only a passes both checks; a wrong name and altered content both land in bad, kept in input
    // order.
    EXPECT_EQ(v.good, QStringList({ modules[0] }));
    EXPECT_EQ(v.bad, QStringList({ modules[1], modules[2] }));
    EXPECT_EQ(vmq::BadModulesNotes({ "/x/ZORA19.dll" }),
        "<font color=\"clred\"><b>Schwerwiegender Fehler</b></font><br>Die folgenden Module haben eine manipulierte "
        "Digitale Unterschrift<br>/x/ZORA19.dll<br><font color=\"clred\">Sie sollten die Software <b>nicht</b> "
        "verwenden!</font>");
    EXPECT_EQ(vmq::GoodModulesNote(), "Die digitalen Zertfikate der Kernkomponenten sind gültig!");
}

TEST(HelpContexts, ByPageAndTab)
{
    struct Case {
        int page;
        const char* tab;
        int context;
    } cases[] = {
        { 0, "", 2000 }, { 1, "Allgemeines", 3010 }, { 1, "tastenkürzel", 3011 }, { 1, "Commander", 3015 },
        { 1, "Neu", 3000 }, { 2, "PKI", 4014 }, { 2, "Partitionen", 4050 }, { 2, "Wachsende Laufwerke", 4015 },
        { 2, "Unbekannt", 4000 }, { 3, "", 1000 }, { 4, "", 5000 }, { 7, "", 0 },
    };
    // A tab unknown to its page falls back to that page's base context ("Neu" gives 3000,
    // "Unbekannt" gives 4000), and page 7 gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(vmq::MainWindowHelpContext(c.page, QString::fromUtf8(c.tab)), c.context) << c.page << " " << c.tab;
}

TEST(HelpContexts, AContextWithoutItsPageShowsTheContents)
{
    TempSystemRoot root;
    const QString folder = QString::fromStdString(root.sub("Hilfe"));
    QDir().mkpath(folder);
    // Only the contents page and 4014 exist, so 4999 has no page of its own.
    for (const char* name : { "index.html", "4014.html" })
        WriteBytes((folder + "/" + name).toStdString(), "<html></html>");
    vmq::HelpFile::SetFolder(folder);
    std::vector<QUrl> opened;
    vmq::HelpFile::SetOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // A missing context still reports success because it opens index.html instead, as opened[1]
    // shows.
    EXPECT_TRUE(vmq::HelpFile::ShowContext(4014));
    EXPECT_TRUE(vmq::HelpFile::ShowContext(4999));
    EXPECT_TRUE(vmq::HelpFile::ShowContents());
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder + "/4014.html"));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(folder + "/index.html"));
    EXPECT_EQ(opened[2], QUrl::fromLocalFile(folder + "/index.html"));
    // The opener is static, so it is reset for the tests that follow.
    vmq::HelpFile::SetOpener(nullptr);
}

// The image is cleared to transparent first, so a pixel with zero alpha is one the control did not
// paint.
QImage painted(TArrow& arrow)
{
    QImage image(arrow.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    arrow.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(TArrowControl, DefaultsRefusalsAndTheHeadByItsPercentage)
{
    TArrow arrow;
    EXPECT_EQ(arrow.size(), QSize(10, 40));
    EXPECT_EQ(arrow.Direction(), TArrow::adDown);
    EXPECT_EQ(arrow.WidthStalk(), 1);
    EXPECT_EQ(arrow.PercentageHead(), 25);
    EXPECT_TRUE(arrow.Transparent());
    // A refused setter returns false and keeps the old value, as the next two checks confirm.
    EXPECT_FALSE(arrow.SetWidthStalk(10)); // not below the width
    EXPECT_FALSE(arrow.SetPercentageHead(101));
    EXPECT_EQ(arrow.WidthStalk(), 1);
    EXPECT_EQ(arrow.PercentageHead(), 25);
    ASSERT_TRUE(arrow.SetWidthStalk(2));
    arrow.SetColorArrow(Qt::black);

    // 0 %: only the stalk, down the middle to the bottom; no head beside it.
    ASSERT_TRUE(arrow.SetPercentageHead(0));
    QImage image = painted(arrow);
    // At 0 % the centre column (5, 20) is painted, while the lower-left corner (1, 38) stays
    // empty.
    EXPECT_EQ(qAlpha(image.pixel(5, 20)), 255);
    EXPECT_EQ(qAlpha(image.pixel(1, 38)), 0);
    // 100 %: only the head, a triangle from the top edge to the tip at the bottom.
    ASSERT_TRUE(arrow.SetPercentageHead(100));
    image = painted(arrow);
    // At 100 % the head covers the top corner and the centre near the tip, but narrows so that (1,
    // 38) falls outside it.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 255);
    EXPECT_EQ(qAlpha(image.pixel(5, 30)), 255);
    EXPECT_EQ(qAlpha(image.pixel(1, 38)), 0);
    // Opaque: the whole control in its colour.
    arrow.SetTransparent(false);
    arrow.SetColor(Qt::white);
    image = painted(arrow);
    EXPECT_EQ(image.pixel(1, 38), QColor(Qt::white).rgba());
}

TEST(TfmAboutBox, VersionsInTheirBases)
{
    TfmAbout about;
    // Driver version in hex with at least three digits, filter version in decimal: 0x12 gives 012,
    // 260 stays 260, and 0x1a2b gives 1A2B.
    about.SetVersions("8.0.0", 0x12, 260);
    about.SetHomepage("<a href=\"https://velmorande.example\">velmorande.example</a>");
    EXPECT_EQ(about.findChild<QLabel*>("lblDriverVersion")->text(), "012");
    EXPECT_EQ(about.findChild<QLabel*>("lblFilterVersion")->text(), "260");
    about.SetVersions("8.0.0", 0x1a2b, 7);
    EXPECT_EQ(about.findChild<QLabel*>("lblDriverVersion")->text(), "1A2B");
    about.adjustSize();
    saveShot(about, "w19-about");
}

} // namespace
