// The session dialog and the token manager over SoftHSM2, and over p11wrap where a token needs
// what SoftHSM2 lacks (pulled slots, a PIN pad, no random source, high slot ids).

#include "core/MessageBoxes.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TfmInitPKCS11Session.h"
#include "credentials/TfmPKCS11Manager.h"
#include "credentials/TokenKeySource.h"
#include "credentials/pkcs11/PKCS11Utils.h"
#include "platform/DialogSeam.h"

#include "support/Screenshot.h"
#include "support/SoftHsm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace vmq;
using namespace vmqtest;

// Messages in failures as text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The paragraph break the dialogs put between a message's heading and its details.
const QString kBreak = QStringLiteral("\r\n\r\n");

class TokenDialogs : public ::testing::Test {
protected:
    TempSystemRoot root;
    ScriptedDialogs dialogs;
    TPKCS11Library library;
    CK_SLOT_ID slot = kNoSlot; // as the loaded module numbers it

    void SetUp() override
    {
        if (!softHsmInstalled())
            GTEST_SKIP() << "SoftHSM2 is not installed";
        // Every message box is answered Yes if it offers Yes and OK otherwise, so delete
        // confirmations go ahead.
        dialogs.onMessage([](const MessageRequest& r) {
            return MessageAnswer { r.buttons & mbYes ? int(mrYes) : int(mrOk), false };
        });
    }

    // SoftHSM2 itself, or p11wrap over it with the token inserted and `switches` set first.
    void Start(bool wrapped, std::initializer_list<const char*> switches = {})
    {
        std::string error;
        CK_SLOT_ID inner = kNoSlot;
        // The token is always created in SoftHSM2 first; `inner` is SoftHSM2's own slot id.
        ASSERT_TRUE(setUpSoftHsm(root, "Quor Test", "1234", inner, error)) << error;
        bool high = false;
        for (const char* name : switches) {
            // Each switch is set to "1", except "pinpad", which gets the PIN that the pad will
            // supply.
            setP11wrapSwitch(name, std::string(name) == "pinpad" ? "1234" : "1");
            high = high || std::string(name) == "highslot";
        }
        // Under p11wrap the slot id is derived from the inner slot, and made high when "highslot"
        // is set. The wrapped token is then marked as inserted, since p11wrap can also report it
        // as pulled.
        slot = wrapped ? wrappedSlot(inner, high) : inner;
        if (wrapped)
            setTokenPresent(slot, true);
        ASSERT_TRUE(library.Load(wrapped ? p11wrapModule() : softHsmModule(), &error)) << error;
        ASSERT_TRUE(library.Initialize(&error)) << error;
    }

    std::unique_ptr<TPKCS11Session> LoggedIn() { return vmqtest::userSession(library, slot); }

    // The manager's "&Neu..." with `label` typed into its input box.
    void NewKey(TfmPKCS11Manager& manager, const QString& label)
    {
        // The next dialog must be the label input box. The handler types the label into it and
        // accepts it.
        dialogs.onDialog([label](QDialog& d) {
            auto* box = dynamic_cast<QInputDialog*>(&d);
            EXPECT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Bezeichnung für Schlüssel");
            EXPECT_EQ(box->labelText(), "Bezeichnung");
            box->setTextValue(label);
            return int(QDialog::Accepted);
        });
        manager.findChild<QAction*>("actNew")->trigger();
        // Clears the handler so that later dialogs are not answered with this label.
        dialogs.onDialog({});
    }

    QStringList Labels(TfmPKCS11Manager& manager)
    {
        QStringList labels;
        auto* list = manager.findChild<QListWidget*>("lbTokenKeys");
        for (int i = 0; i < list->count(); ++i)
            labels << list->item(i)->text();
        return labels;
    }

    void Select(TfmPKCS11Manager& manager, const QString& label)
    {
        auto* list = manager.findChild<QListWidget*>("lbTokenKeys");
        // Needs exactly one item with this exact text; labels differ only in case or suffix, so a
        // looser match could select the wrong one.
        const auto found = list->findItems(label, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << label.toStdString();
        found.front()->setSelected(true);
    }

    bool Enabled(TfmPKCS11Manager& manager, const char* action) { return manager.findChild<QAction*>(action)->isEnabled(); }

    void AddValue(TPKCS11Session& session, const std::string& label, const std::string& value)
    {
        // Writes a raw data object under the program's application name, so values can be stored
        // that CreatePKCS11Key would not write, such as ones that are too short.
        ASSERT_EQ(addDataObject(session, "Velmorande Quor", label, value), CKR_OK);
    }
};

} // namespace

TEST_F(TokenDialogs, ManagerMakesUniqueLabelsAndDeletesWithASummary)
{
    Start(false);
    auto session = LoggedIn();
    TfmPKCS11Manager manager;
    manager.SetSession(session.get());
    // In mode 1 New, Use and Delete are all enabled, as the modes test shows.
    manager.SetMode(1);
    manager.PrepareList();
    EXPECT_EQ(manager.windowTitle(), "Token Manager");
    EXPECT_TRUE(Labels(manager).isEmpty());

    NewKey(manager, "  Alltag");
    // The box reflows its text: the blanks at a line start go.
    EXPECT_EQ(dialogs.lastMessage().text, ReflowMessageText("Schlüssel erfolgreich erstellt:" + kBreak + "    Alltag"));
    EXPECT_EQ(dialogs.lastMessage().kind, MessageKind::Information);
    NewKey(manager, "  ALLTAG");
    NewKey(manager, "  Alltag");
    NewKey(manager, "   "); // empty after trimming: nothing made
    // Labels are compared ignoring case, so "  ALLTAG" is renamed "(2)" and the third copy "(3)".
    // The suffix counts the labels that clash with it, leading blanks are kept, and the label made
    // only of blanks creates nothing.
    EXPECT_EQ(Labels(manager), (QStringList { "  ALLTAG (2)", "  Alltag", "  Alltag (3)" }));
    Select(manager, "  Alltag");
    manager.show();
    saveShot(manager, "w26-token-manager-mode1");

    TPKCS11TokenKeyPtrArray keys;
    std::string error;
    ASSERT_TRUE(ListPKCS11Keys(*session, keys, error));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0]->Key.size(), 100u);
    // Each new key is 100 bytes from the token's random source, so two keys differ.
    EXPECT_NE(keys[0]->Key.view(), keys[1]->Key.view()); // the token's random bytes

    Select(manager, "  Alltag");
    EXPECT_TRUE(Enabled(manager, "actDelete"));
    // Clears the recorded messages so that only the confirmation and the summary of this delete
    // are counted.
    dialogs.clear();
    manager.findChild<QAction*>("actDelete")->trigger();
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, "Sind Sie sicher, dass Sie den ausgewählten Schlüssel löschen möchten?");
    EXPECT_EQ(dialogs.messages()[1].text, ReflowMessageText("Folgende Schlüssel wurden erfolgreich gelöscht:" + kBreak + "    Alltag"));
    EXPECT_EQ(dialogs.messages()[1].kind, MessageKind::Information);
    EXPECT_EQ(Labels(manager), (QStringList { "  ALLTAG (2)", "  Alltag (3)" }));

    // A key that another session deleted meanwhile: the summary names its error and warns.
    Select(manager, "  Alltag (3)");
    // The key is deleted through the session behind the manager's back, so its list entry now
    // points at an object that no longer exists.
    ASSERT_TRUE(ListPKCS11Keys(*session, keys, error));
    for (const auto& key : keys)
        if (key->Label.view() == "  Alltag (3)")
            ASSERT_TRUE(DeletePKCS11Key(*session, *key, error));
    dialogs.clear();
    manager.findChild<QAction*>("actDelete")->trigger();
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1].text,
        ReflowMessageText("Folgende Schlüssel konnten nicht gelöscht werden:" + kBreak + "    Alltag (3) (CKR_OBJECT_HANDLE_INVALID)"));
    EXPECT_EQ(dialogs.messages()[1].kind, MessageKind::Warning);
}

TEST_F(TokenDialogs, ModesDecideTheActionsAndTheResult)
{
    Start(false);
    auto session = LoggedIn();
    std::string error;
    // The key starts with a zero byte, so it comes back whole only if its length is carried with
    // it.
    const std::string key = std::string("\0\x01", 2) + std::string(98, 'k');
    ASSERT_TRUE(CreatePKCS11Key(*session, "Haupt", key, error));

    struct Case {
        int mode;
        bool newOn, useOn, deleteOn;
        QString button;
        int buttonResult;
    };
    // Mode 0 allows only Use, mode 1 allows all actions, and mode 2 allows New and Delete but not
    // Use. Only mode 2's button is labelled "Beenden" and accepts the dialog.
    for (const Case& c : { Case { 0, false, true, false, "&Abbruch", QDialog::Rejected },
             Case { 1, true, true, true, "&Abbruch", QDialog::Rejected },
             Case { 2, true, false, true, "&Beenden", QDialog::Accepted } }) {
        SCOPED_TRACE(c.mode);
        TfmPKCS11Manager manager;
        manager.SetSession(session.get());
        manager.SetMode(c.mode);
        manager.PrepareList();
        // With nothing selected, Use and Delete are off in every mode; selecting a key then
        // enables them according to the mode.
        EXPECT_FALSE(Enabled(manager, "actUse"));
        EXPECT_FALSE(Enabled(manager, "actDelete"));
        Select(manager, "Haupt");
        EXPECT_EQ(Enabled(manager, "actNew"), c.newOn);
        EXPECT_EQ(Enabled(manager, "actUse"), c.useOn);
        EXPECT_EQ(Enabled(manager, "actDelete"), c.deleteOn);
        auto* ok = manager.findChild<QPushButton*>("btnOK");
        EXPECT_EQ(ok->text(), c.button);
        // The result is set to -1 first, so the check below proves the click set the result.
        manager.setResult(-1);
        ok->click();
        EXPECT_EQ(manager.result(), c.buttonResult);
        // Closing by the button hands out no key in any mode.
        EXPECT_TRUE(manager.TakeSelectedKey().empty()); // nothing taken
    }

    // "&Anwenden" hands out the key with every byte.
    TfmPKCS11Manager manager;
    manager.SetSession(session.get());
    // Without SetMode, Use is enabled, as in mode 0.
    manager.PrepareList();
    Select(manager, "Haupt");
    // Use accepts the dialog and keeps a copy of the key, which TakeSelectedKey hands out once.
    manager.findChild<QAction*>("actUse")->trigger();
    EXPECT_EQ(manager.result(), QDialog::Accepted);
    SecureString taken = manager.TakeSelectedKey();
    EXPECT_EQ(taken.view(), key);
    EXPECT_TRUE(manager.TakeSelectedKey().empty()); // the form's copy went
}

TEST_F(TokenDialogs, ADamagedKeyIsListedWarnedOnceAndRefused)
{
    Start(false);
    auto session = LoggedIn();
    std::string error;
    ASSERT_TRUE(CreatePKCS11Key(*session, "Gut", std::string(100, 'g'), error));
    // The value is 104 bytes, so after dropping the 5-byte prefix it is 99 bytes, one short of the
    // 100 that a created key has; "Auch kurz" is shorter still.
    AddValue(*session, "Kurz", "VMQ::" + std::string(99, 'x'));
    AddValue(*session, "Auch kurz", "VMQ::" + std::string(10, 'x'));
    TfmPKCS11Manager manager;
    manager.SetSession(session.get());
    manager.PrepareList();
    // Damaged keys still appear in the sorted list, and a single warning covers both.
    EXPECT_EQ(Labels(manager), (QStringList { "Auch kurz", "Gut", "Kurz" }));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.lastMessage().text, "Ein oder mehrere Velmrande Quor Schlüssel auf dem Token sind beschädigt");
    EXPECT_EQ(dialogs.lastMessage().kind, MessageKind::Warning);

    Select(manager, "Kurz");
    // Using a damaged key shows an error, rejects the dialog and hands out nothing.
    manager.findChild<QAction*>("actUse")->trigger();
    EXPECT_EQ(dialogs.lastMessage().text, "Kann Operation mit dem Token nicht ausführen" + kBreak);
    EXPECT_EQ(dialogs.lastMessage().kind, MessageKind::Error);
    EXPECT_EQ(manager.result(), QDialog::Rejected);
    EXPECT_TRUE(manager.TakeSelectedKey().empty());
}

TEST_F(TokenDialogs, SessionDialogLogsInOrSaysWhyNot)
{
    Start(false);
    TfmInitPKCS11Session dialog;
    dialog.SetLibrary(&library);
    // Prepare fills the token combo from the library's slots.
    dialog.Prepare();
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Token Sitzung öffnen");
    auto* combo = dialog.findChild<QComboBox*>("cbToken");
    auto* pin = dialog.findChild<QLineEdit*>("edtPIN");
    // SoftHSM2's spare slot reports a token too: two items, so the combo is enabled.
    EXPECT_EQ(combo->count(), 2);
    EXPECT_TRUE(combo->isEnabled());
    // Each combo item holds its slot id as a qulonglong, so the test selects the item by that
    // value.
    combo->setCurrentIndex(combo->findData(QVariant::fromValue(qulonglong(slot))));
    ASSERT_GE(combo->currentIndex(), 0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("[%1] Quor Test").arg(qulonglong(slot)));

    pin->setText("9999");
    saveShot(dialog, "w26-session-dialog");
    // Calls the OK handler directly so the login is tried with the PIN in the field.
    dialog.btnOKClick();
    EXPECT_EQ(dialogs.lastMessage().text, "Login fehlgeschlagen" + kBreak + "CKR_PIN_INCORRECT");
    EXPECT_EQ(pin->text(), QString()); // wiped after the try
    // A failed login shows the return code's name, keeps the dialog open and produces no session.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.TakeSession(), nullptr);

    pin->setText("1234");
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(pin->text(), QString());
    // TakeSession passes the logged-in session to the caller.
    auto session = dialog.TakeSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->LoggedIn());
    EXPECT_EQ(session->SlotID(), slot);
}

TEST_F(TokenDialogs, PulledTokensLeaveOnlyThePlaceholder)
{
    Start(true);
    setTokenPresent(slot, false);
    TfmInitPKCS11Session dialog;
    dialog.SetLibrary(&library);
    dialog.show();
    auto* combo = dialog.findChild<QComboBox*>("cbToken");
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), "<Kein Token gefunden>");
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(SelectedSlotID(*combo), kNoSlot);
    // With no token present, OK and the PIN field are disabled.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("btnOK")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("edtPIN")->isEnabled());
    saveShot(dialog, "w26-session-dialog-no-token");

    // Inserted again: "A&ktualisieren" finds it; pulled before OK: the dialog says so.
    setTokenPresent(slot, true);
    // Refresh reads the slots again, and the combo then selects the token that was put back.
    dialog.findChild<QPushButton*>("btnRefresh")->click();
    EXPECT_EQ(SelectedSlotID(*combo), slot);
    setTokenPresent(slot, false);
    // The token is pulled between the refresh and OK. The dialog reports it and refills the combo
    // with the placeholder.
    dialog.btnOKClick();
    EXPECT_EQ(dialogs.lastMessage().text,
        "Token nicht länger verfügbar. Bitte wählen Sie den Token nochmals aus und versuchen Sie es erneut!");
    EXPECT_EQ(combo->itemText(0), "<Kein Token gefunden>");
}

TEST_F(TokenDialogs, PinPadLogsInWithoutAPinAtAHighSlotId)
{
    Start(true, { "pinpad", "highslot" });
    // The slot id is above 2^32, so it must pass through the combo's qulonglong data and the item
    // text without being cut.
    ASSERT_GT(slot, CK_SLOT_ID(1) << 32);
    TfmInitPKCS11Session dialog;
    dialog.SetLibrary(&library);
    dialog.show();
    auto* combo = dialog.findChild<QComboBox*>("cbToken");
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(SelectedSlotID(*combo), slot);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("[%1] Quor Test").arg(qulonglong(slot)));
    auto* secure = dialog.findChild<QCheckBox*>("cbSecureAuth");
    // Checking secure authentication disables the PIN field; the pad then supplies "1234" itself.
    secure->click();
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("edtPIN")->isEnabled());
    dialog.btnOKClick();
    // No message box means the login succeeded without a PIN being typed.
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.lastMessage().text.toStdString();
    auto session = dialog.TakeSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->SlotID(), slot);
    EXPECT_TRUE(session->LoggedIn());
}

TEST_F(TokenDialogs, ATokenWithoutRandomSourceMakesNoKey)
{
    Start(true, { "norandom" });
    auto session = LoggedIn();
    TfmPKCS11Manager manager;
    manager.SetSession(session.get());
    manager.SetMode(2);
    manager.PrepareList();
    NewKey(manager, "Neu");
    // Without the token's random bytes no key is made; a message says so and the list stays empty.
    EXPECT_EQ(dialogs.lastMessage().text, "Der Token liefert keine Zufallsdaten zum Erstellen des Schlüssels");
    EXPECT_TRUE(Labels(manager).isEmpty());
}

TEST_F(TokenDialogs, PasswordDialogsTokenButtonOpensAndClosesItsOwnSession)
{
    Start(false);
    std::string error;
    {
        auto session = LoggedIn();
        ASSERT_TRUE(CreatePKCS11Key(*session, "Haupt", std::string(100, 'h'), error));
    }
    std::vector<QString> shown;
    TPKCS11Session* opened = nullptr;
    // Answers both dialogs that the token path opens and records their order by object name.
    dialogs.onDialog([&](QDialog& d) {
        shown.push_back(d.objectName());
        if (auto* session = dynamic_cast<TfmInitPKCS11Session*>(&d)) {
            auto* combo = d.findChild<QComboBox*>("cbToken");
            combo->setCurrentIndex(combo->findData(QVariant::fromValue(qulonglong(slot))));
            d.findChild<QLineEdit*>("edtPIN")->setText("1234");
            session->btnOKClick();
            return d.result();
        }
        if (auto* manager = dynamic_cast<TfmPKCS11Manager*>(&d)) {
            // The manager is opened in mode 0, where only Use is available.
            EXPECT_EQ(manager->Mode(), 0);
            Select(*manager, "Haupt");
            manager->findChild<QAction*>("actUse")->trigger();
            return d.result();
        }
        return 0;
    });
    // ReadToken shows the session dialog and then the manager, and returns the key that the
    // manager handed out.
    SecureString key = PasswordKeySources().ReadToken(nullptr, library, opened);
    EXPECT_EQ(key.view(), std::string(100, 'h'));
    EXPECT_EQ(shown, (std::vector<QString> { "TfmInitPKCS11Session", "TfmPKCS11Manager" }));
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.lastMessage().text.toStdString();
}
