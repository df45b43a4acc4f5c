// The key area without the window: a recording host for the card, the token and the engine's cache.

#include "credentials/PasswordDlg.h"
#include "mainwindow/keys/KeyArea.h"
#include "mainwindow/keys/KeyAreaHost.h"
#include "platform/DialogSeam.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

namespace {

class RecordingKeyHost : public vmq::KeyAreaHost {
public:
    bool firstSmartCard = false, cardSupport = false, tokenSupport = false, tokenOpening = false;
    bool cardGivesKey = true, tokenGivesKey = true;
    std::vector<std::string> log;

    QString KeyDiskPath() const override { return {}; }
    bool FirstSmartCard() const override { return firstSmartCard; }
    bool CardSupport() const override { return cardSupport; }
    bool TokenSupport() const override { return tokenSupport; }
    bool TokenOpening() const override { return tokenOpening; }
    void HandCardToPasswordDialog(vmq::TPasswordDlg&) override { log.push_back("card to dialog"); }
    void HandTokenToPasswordDialog(vmq::TPasswordDlg&) override { log.push_back("token to dialog"); }
    bool GetCardKey(bool) override
    {
        log.push_back("card");
        return cardGivesKey;
    }
    bool GetTokenKey(int) override
    {
        log.push_back("token");
        return tokenGivesKey;
    }
    void KillDriverPasswordCache() override { log.push_back("driver cache"); }
};

class KeyAreaAlone : public ::testing::Test {
protected:
    void SetUp() override { keys.Session().MakeSessionPad(); }
    // The password dialog is answered with text, or cancelled for an empty one.
    void answerPasswordDialog(const QString& text)
    {
        dialogs.onDialog([text](QDialog& d) {
            if (auto* dlg = qobject_cast<vmq::TPasswordDlg*>(&d)) {
                if (text.isEmpty()) {
                    dlg->findChild<QPushButton*>("btnCancel")->click();
                } else {
                    dlg->findChild<QLineEdit*>("edPassword")->setText(text);
                    dlg->findChild<QPushButton*>("btnOK")->click();
                }
            }
            return d.result();
        });
    }

    vmq::ScriptedDialogs dialogs;
    QWidget window;
    RecordingKeyHost host;
    vmq::KeyArea keys { host, &window };
};

TEST_F(KeyAreaAlone, ThePasswordDialogGivesTheKeyAndACancelKeepsNone)
{
    answerPasswordDialog("geheim");
    ASSERT_TRUE(keys.GetPassword(1, false, "Kennwort"));
    EXPECT_TRUE(keys.Material().hasKey());
    EXPECT_EQ(keys.Material().clearCurrentKeyCopy().view(), "geheim");
    EXPECT_EQ(dialogs.dialogs(), (std::vector<QString> { "vmq::TPasswordDlg" }));

    keys.ClearCurrentKey();
    answerPasswordDialog(QString());
    EXPECT_FALSE(keys.GetPassword(1, false, "Kennwort"));
    EXPECT_FALSE(keys.Material().hasKey());
}

TEST_F(KeyAreaAlone, TheCardOrTheTokenIsAskedFirstWhenSoSet)
{
    struct Case {
        const char* name;
        bool firstSmartCard, cardSupport, tokenSupport, tokenOpening;
        std::vector<std::string> asked; // the host's log
        size_t dialogsShown;
    };
    const Case cases[] = {
        { "card first", true, true, false, false, { "card" }, 0 },
        { "a token opens its favourites", true, true, true, true, { "token" }, 0 },
        { "no card reader", true, false, false, false, {}, 1 },
        { "password first", false, true, false, false, { "card to dialog" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.firstSmartCard = c.firstSmartCard;
        host.cardSupport = c.cardSupport;
        host.tokenSupport = c.tokenSupport;
        host.tokenOpening = c.tokenOpening;
        host.log.clear();
        dialogs.clear();
        answerPasswordDialog("geheim");
        EXPECT_TRUE(keys.GetPassword(1, false, "Kennwort"));
        std::vector<std::string> asked;
        for (const std::string& entry : host.log)
            if (entry != "token to dialog")
                asked.push_back(entry);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(dialogs.dialogs().size(), c.dialogsShown);
    }
}

TEST_F(KeyAreaAlone, TheEndOfABatchOfOpensDropsTheCachedPasswordAndTheDriversCache)
{
    keys.SetCachedPassword("geheim", "/k.vmk");
    keys.Material().cacheCurrentKey(); // as the first open of a batch keeps its key for the others
    ASSERT_TRUE(keys.Material().hasCachedPassword());
    keys.FinishStartBatch();
    EXPECT_FALSE(keys.Material().hasCachedPassword());
    EXPECT_EQ(host.log, (std::vector<std::string> { "driver cache" }));
}

} // namespace
