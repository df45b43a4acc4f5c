// The window's token provider over p11wrap: slot events reach the user-interface thread, the
// loaded library is never initialised twice, and unloading while the watcher waits inside the
// module is quick and clean.

#include "DesktopForTests.h"
#include "RecordingMessages.h"
#include "mainwindow/cards/TokenArea.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/SessionKeys.h"

#include "support/SoftHsm.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <vector>

using namespace vmq;
using namespace vmqtest;

namespace {

// The "SmartCard/Token" controls and the pages the support shows on, recorded.
class FakeTokenHost {
public:
    QCheckBox box;
    QLineEdit edit;
    SessionKeys sessionKeys;
    KeyMaterial keys { sessionKeys };
    std::vector<bool> toolsShown, wizardShown;

    // As the window wires the area: the tools page tells back where its token item went.
    void listen(TokenArea& area)
    {
        area.SetOptionControls(&box, &edit);
        QObject::connect(&area, &TokenArea::supportShown, [this, &area](bool on) {
            toolsShown.push_back(on);
            area.SetTokenItemIndex(on ? 3 : -10);
            wizardShown.push_back(on);
        });
    }
};

class TokenAreaTest : public ::testing::Test {
protected:
    TempSystemRoot root;
    FakeTokenHost host;
    RecordingMessages messages;
    QWidget window;
    DesktopForTests desk { window, messages };
    CK_SLOT_ID slot = kNoSlot;
    QString wrap;

    void SetUp() override
    {
        if (!softHsmInstalled())
            GTEST_SKIP() << "SoftHSM2 is not installed";
        std::string error;
        ASSERT_TRUE(setUpSoftHsm(root, "Quor Test", "1234", slot, error)) << error;
        wrap = QString::fromStdString(p11wrapModule());
    }
};

} // namespace

TEST_F(TokenAreaTest, SlotEventsReachTheUserInterfaceThread)
{
    TokenArea area(host.keys, desk.desktop, messages);
    host.listen(area);
    std::vector<std::pair<CK_SLOT_ID, bool>> events;
    ASSERT_TRUE(area.LoadPKCS11Library(wrap, [&](CK_SLOT_ID id) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        events.emplace_back(id, area.SlotHasToken(id));
    }));
    ASSERT_NE(area.Watcher(), nullptr);
    EXPECT_FALSE(area.AnyTokenPresent());
    setTokenPresent(slot, true);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0], std::make_pair(slot, true));
    setTokenPresent(slot, false);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], std::make_pair(slot, false));
    EXPECT_TRUE(area.Watcher()->isRunning());
}

TEST_F(TokenAreaTest, UnloadingWhileTheWatcherWaitsIsQuick)
{
    TokenArea area(host.keys, desk.desktop, messages);
    host.listen(area);
    ASSERT_TRUE(area.LoadPKCS11Library(wrap, [](CK_SLOT_ID) { }));
    ASSERT_TRUE(waitUntil([] { return p11wrapBlockingWaits() >= 1; })) << "the watcher never waited for a slot event";
    ASSERT_TRUE(area.Watcher()->isRunning());
    QElapsedTimer timer;
    timer.start();
    area.UnloadPKCS11Library();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(area.Library(), nullptr);
    EXPECT_EQ(area.Watcher(), nullptr);
    // Loaded again: a fresh watcher over a fresh initialisation.
    ASSERT_TRUE(area.LoadPKCS11Library(wrap, [](CK_SLOT_ID) { }));
    EXPECT_EQ(p11wrapInitializations(), 2);
}

TEST_F(TokenAreaTest, TheLoadedLibraryIsAnsweredWithoutASecondInitialisation)
{
    TokenArea area(host.keys, desk.desktop, messages);
    host.listen(area);
    ASSERT_TRUE(area.LoadPKCS11Library(wrap, [](CK_SLOT_ID) { }));
    setTokenPresent(slot, true);
    auto session = loggedInSession(*area.Library(), slot, "1234");
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(area.TestPKCS11Library(wrap));
    EXPECT_TRUE(area.LoadPKCS11Library(wrap, [](CK_SLOT_ID) { }));
    EXPECT_EQ(p11wrapInitializations(), 1);
    // The live session survived both.
    CK_BYTE bytes[8];
    EXPECT_EQ(session->Functions()->C_GenerateRandom(session->Handle(), bytes, sizeof bytes), CKR_OK);
    session.reset();

    // Other libraries are probed on their own.
    EXPECT_FALSE(area.TestPKCS11Library(QString()));
    EXPECT_FALSE(area.TestPKCS11Library(QString::fromStdString(root.sub("fehlt.so"))));
    EXPECT_FALSE(area.TestPKCS11Library("libz.so.1")); // loads, but no C_GetFunctionList
    EXPECT_TRUE(area.Loaded());
}

TEST_F(TokenAreaTest, AProviderWithoutEventsEndsTheWatcherAtOnce)
{
    TokenArea area(host.keys, desk.desktop, messages);
    host.listen(area);
    ASSERT_TRUE(area.LoadPKCS11Library(softHsmModule(), [](CK_SLOT_ID) { }));
    ASSERT_TRUE(area.Watcher()->wait(2000));
    EXPECT_EQ(area.Watcher()->LastResult(), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_TRUE(area.AnyTokenPresent());
    EXPECT_TRUE(area.SlotHasToken(slot));
    EXPECT_FALSE(area.SlotHasToken(slot + 1000));
}

TEST_F(TokenAreaTest, TheSupportFollowsTheBoxAndItsLibrary)
{
    TokenArea area(host.keys, desk.desktop, messages);
    host.listen(area);
    std::vector<bool> applied;
    QObject::connect(&area, &TokenArea::supportApplied, [&](bool on) { applied.push_back(on); });
    std::vector<unsigned long> slotEvents;
    QObject::connect(&area, &TokenArea::tokenSlotEvent, [&](unsigned long id) { slotEvents.push_back(id); });

    // Ticked with no library, then with a provider: on, and the pages follow.
    host.box.setChecked(true);
    area.cbUsePKCS11LibClick();
    EXPECT_FALSE(area.Support());
    EXPECT_EQ(area.TokenItemIndex(), -10);
    host.edit.setText(wrap);
    area.cbUsePKCS11LibClick();
    EXPECT_TRUE(area.Support());
    EXPECT_TRUE(area.Loaded());
    EXPECT_EQ(area.TokenItemIndex(), 3);
    EXPECT_EQ(host.toolsShown, (std::vector<bool> { false, true }));
    EXPECT_EQ(host.wizardShown, (std::vector<bool> { false, true }));
    EXPECT_EQ(applied, (std::vector<bool> { false, true }));
    // Its slot events are told upward.
    setTokenPresent(slot, true);
    ASSERT_TRUE(waitUntil([&] { return !slotEvents.empty(); }));
    EXPECT_EQ(slotEvents.front(), slot);

    // "Prüfen" on the loaded provider answers from it.
    const int initializations = p11wrapInitializations();
    area.AdvGlowButton5Click();
    EXPECT_EQ(messages.infos(), QStringList { "Die DLL scheint eine gültige PKCS#11 Bibliothek zu sein!" });
    EXPECT_EQ(p11wrapInitializations(), initializations);

    // "Prüfen" on a file that is no provider: told, the choice cleared, and nothing stays loaded.
    host.edit.setText("libz.so.1");
    area.AdvGlowButton5Click();
    EXPECT_EQ(messages.errors(), QStringList { "Die DLL ist KEINE gültige PKCS#11 Bibliothek!" });
    EXPECT_EQ(host.edit.text(), QString());
    EXPECT_FALSE(host.box.isChecked());
    EXPECT_FALSE(area.Support());
    EXPECT_EQ(area.Library(), nullptr);
    EXPECT_EQ(area.TokenItemIndex(), -10);

    // Without support the token manager gives no key.
    EXPECT_FALSE(area.ReadTokenKey(2));
    EXPECT_TRUE(host.keys.clearCurrentKeyCopy().empty());
}
