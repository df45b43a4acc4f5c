/*
 * Tests the key holder, the key-file reader and the key prompter, each over a session whose pad is
 * made first. Keys set through KeyMaterial are kept only in scrambled form. They are read back in
 * clear through a copy or a scoped callback. ReadKeyFileForDrive takes a 256-byte file and rejects
 * a longer, a shorter and a missing one. KeyPrompter.GetPassword is driven by a scripted dialog
 * set that logs each call, so the order of sources can be compared as one string. A forked child
 * checks that DisableCoreDumps turns off dumping and the core size limit.
 */
#include "mainwindow/keys/AutoKeyFile.h"
#include "mainwindow/keys/KeyMaterial.h"
#include "mainwindow/keys/KeyPrompter.h"
#include "platform/ProcessProtection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <vector>
#include <fstream>
#include <stdexcept>
#include <string>

using vmq::KeyMaterial;
using vmq::SecureString;

namespace {

// Every KeyMaterial in these tests is built over a session from here, so the pad exists before any
// key is set or scrambled.
vmq::SessionKeys madeSession()
{
    vmq::SessionKeys session;
    session.MakeSessionPad();
    return session;
}

// Reads the current key in clear through a temporary copy and turns it into a std::string, so
// embedded zero bytes and the exact length take part in the comparison.
std::string clearOf(const KeyMaterial& keys)
{
    return std::string(keys.clearCurrentKeyCopy().view());
}

} // namespace

// A new holder has no key, and neither has one after ClearCurrentKey. The clear also resets the
// key-file and handed-over flags. It leaves the 100-character filler, which starts with three hash
// signs, as what the clear key reads.
TEST(KeyMaterial, HoldsKeyOnlyScrambledAndClearsToFiller)
{
    vmq::SessionKeys session = madeSession();
    KeyMaterial keys(session);
    EXPECT_FALSE(keys.hasKey());
    keys.setCurrentKey("geheim");
    EXPECT_TRUE(keys.hasKey());
    EXPECT_EQ(clearOf(keys), "geheim");
    // The scrambled form must not contain the clear text anywhere, not only at its start.
    EXPECT_EQ(keys.scrambledCurrentKey().view().find("geheim"), std::string_view::npos);

    // Set by hand so the clear below can be seen to reset it.
    keys.keyHandedOver = true;
    // Setting the cached password together with a path marks the key as one that came from a key
    // file.
    keys.SetCachedPassword("filekey", "/keys/a.vmk");
    EXPECT_TRUE(keys.keyFromKeyFile);
    keys.ClearCurrentKey();
    EXPECT_FALSE(keys.hasKey());
    EXPECT_FALSE(keys.keyFromKeyFile);
    EXPECT_FALSE(keys.keyHandedOver);
    EXPECT_EQ(clearOf(keys), KeyMaterial::NoKeyFiller());
    EXPECT_EQ(KeyMaterial::NoKeyFiller().size(), 100u);
    EXPECT_EQ(KeyMaterial::NoKeyFiller().substr(0, 3), "###");

    // Any key text beginning with "###" counts as no key.
    keys.setCurrentKey("###abc");
    EXPECT_FALSE(keys.hasKey());
    // Two hash signs fall short of the three-sign prefix, so this counts as a real key.
    keys.setCurrentKey("##");
    EXPECT_TRUE(keys.hasKey());
}

// withUnscrambledKey hands the clear key to the callback and leaves the scrambled form unchanged.
// This holds both when the callback returns and when it throws. The key holds a zero byte so that
// a length cut at that byte would show.
TEST(KeyMaterial, UnscrambledOnlyInsideTheCallAlsoWhenItThrows)
{
    vmq::SessionKeys session = madeSession();
    KeyMaterial keys(session);
    // Built with an explicit length of 3, because a plain literal would end the string at the zero
    // byte.
    std::string keyWithZero("a\0b", 3);
    keys.setCurrentKey(keyWithZero);
    // Snapshot of the scrambled key, compared after each callback to prove nothing was left in
    // clear.
    const SecureString scrambled = keys.scrambledCurrentKey();

    std::string seen;
    keys.withUnscrambledKey([&](const SecureString& clear) {
        seen.assign(clear.view());
        return 0;
    });
    EXPECT_EQ(seen, keyWithZero);
    EXPECT_TRUE(keys.scrambledCurrentKey() == scrambled);

    // The callback's exception passes out of withUnscrambledKey with its own type.
    EXPECT_THROW(keys.withUnscrambledKey([&](const SecureString&) -> int { throw std::runtime_error("engine"); }),
        std::runtime_error);
    EXPECT_TRUE(keys.scrambledCurrentKey() == scrambled);
}

// cacheCurrentKey keeps a scrambled copy that outlives ClearCurrentKey. currentKeyFromCache brings
// that copy back as the current key, and wipeCachedPassword drops it.
TEST(KeyMaterial, CacheKeepsTheScrambledKey)
{
    vmq::SessionKeys session = madeSession();
    KeyMaterial keys(session);
    keys.setCurrentKey("fuer-alle");
    keys.cacheCurrentKey();
    keys.ClearCurrentKey();
    ASSERT_TRUE(keys.hasCachedPassword());
    EXPECT_EQ(keys.scrambledCachedPassword().view().find("fuer-alle"), std::string_view::npos);
    keys.currentKeyFromCache();
    EXPECT_EQ(clearOf(keys), "fuer-alle");
    keys.wipeCachedPassword();
    EXPECT_FALSE(keys.hasCachedPassword());
}

TEST(AutoKeyFile, OnlyAPlain256ByteFileGivesItsFirst100Bytes)
{
    // The test system root comes from this environment variable, which must be set for the test to
    // run.
    const std::string root = std::getenv("VMQ_SYSTEM_ROOT");
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i)); // begins with a zero byte
    // Writes the first size bytes of the 0..255 pattern under name in the root and returns the
    // full path.
    auto write = [&](const std::string& name, size_t size) {
        std::ofstream(root + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        return root + "/" + name;
    };
    vmq::SessionKeys session = madeSession();
    KeyMaterial keys(session);
    const std::string good = write("a.vmk", 256);
    // With exactly 256 bytes, the key becomes bytes 0 to 99, the leading zero byte included. The
    // file's path and the key-file flag are recorded as well.
    ASSERT_TRUE(vmq::ReadKeyFileForDrive(keys, good));
    EXPECT_EQ(clearOf(keys), bytes.substr(0, 100));
    EXPECT_TRUE(keys.keyFromKeyFile);
    EXPECT_EQ(keys.keyFilePath, good);

    // Cleared first, so the three rejections below can be seen to leave no key behind.
    keys.ClearCurrentKey();
    // The 256 pattern bytes plus 28 letters give 284 bytes, longer than accepted.
    std::string big = bytes + std::string(28, 'x');
    std::ofstream(root + "/p.vmk", std::ios::binary).write(big.data(), 284);
    EXPECT_FALSE(vmq::ReadKeyFileForDrive(keys, root + "/p.vmk"));
    // One byte short of 256.
    EXPECT_FALSE(vmq::ReadKeyFileForDrive(keys, write("s.vmk", 255)));
    EXPECT_FALSE(vmq::ReadKeyFileForDrive(keys, root + "/missing.vmk"));
    EXPECT_FALSE(keys.hasKey());

    // The drive name's extension is replaced by .vmk, or .vmk is added when there is none. The
    // folder joins the same way with or without a trailing slash.
    EXPECT_EQ(vmq::AutoKeyFilePath("/keys", "Daten.vmq"), "/keys/Daten.vmk");
    EXPECT_EQ(vmq::AutoKeyFilePath("/keys/", "Daten"), "/keys/Daten.vmk");
}

namespace {

// Scripted key dialogs: each answers once from what the test put in.
struct ScriptedKeyDialogs : vmq::KeyDialogs {
    // The holder the scripted card, token and key-file answers write into. It must be set before
    // GetPassword runs.
    KeyMaterial* keys = nullptr;
    // Each call appends a tag ended by a semicolon, so a case compares the whole call order as one
    // string.
    std::string log;
    bool newPasswordOk = true;
    std::string newPassword;
    bool passwordCancelled = false;
    std::string password;
    std::string pin;
    // When set, PasswordDialog supplies the key through the key-file path and leaves its password
    // empty.
    bool passwordViaKeyFile = false;
    // The three gates the prompter reads when choosing a card or token before the dialog.
    bool firstSmartCard = false, cardSupport = false, tokenPresent = false;
    bool cardGivesKey = false, tokenGivesKey = false;

    // Fills out with newPassword even when newPasswordOk is false, so a cancelled dialog still
    // hands back text.
    bool NewPasswordDialog(const std::string&, SecureString& out) override
    {
        log += "new;";
        out.assign(newPassword);
        return newPasswordOk;
    }
    // The cancel flag and the PIN are passed through in every case. A key file goes straight into
    // the holder instead of into the result.
    PasswordDialogResult PasswordDialog(const std::string& prompt) override
    {
        log += "password(" + prompt + ");";
        PasswordDialogResult r;
        r.cancelled = passwordCancelled;
        if (passwordViaKeyFile)
            keys->SetCachedPassword("key-from-file", "/k.vmk");
        else
            r.password.assign(password);
        r.pin.assign(pin);
        return r;
    }
    // Writes card-key into the holder and reports success only when scripted to. Otherwise the
    // holder is untouched.
    bool GetCardKey(bool opening) override
    {
        log += opening ? "card(open);" : "card;";
        if (cardGivesKey)
            keys->setCurrentKey("card-key");
        return cardGivesKey;
    }
    // The int argument is ignored. Success and the token-key text follow tokenGivesKey alone.
    bool GetTokenKey(int) override
    {
        log += "token;";
        if (tokenGivesKey)
            keys->setCurrentKey("token-key");
        return tokenGivesKey;
    }
    bool FirstSmartCard() override { return firstSmartCard; }
    bool CardSupportOn() override { return cardSupport; }
    bool TokenPresent() override { return tokenPresent; }
    void SuppressKeyRecording() override { log += "suppress;"; }
    void ClearRecentKeys() override { log += "clearRing;"; }
    void RefuseNewPassword() override { log += "refused;"; }
};

} // namespace

// Table of GetPassword runs, each starting from the key "old" so that a false result can be seen
// to keep it. In these cases kinds 0 and 2 open the new-password dialog, and kind 1 opens the
// password dialog or uses a card or token. Every expected log is bracketed by suppress and
// clearRing.
TEST(KeyPrompter, KindsSourcesAndTheKeptKey)
{
    struct Case {
        const char* name;
        int kind;
        bool retry;
        std::function<void(ScriptedKeyDialogs&)> script;
        bool result;
        std::string key; // the clear key afterwards
        std::string log;
        // Expected true only in the two cases where a card or token supplied the key.
        bool fromCardOrToken;
    };
    // 150 characters, so the cut to the first 100 is visible.
    const std::string p150(150, 'p');
    // A card is tried first only with both FirstSmartCard and CardSupportOn set. A token is tried
    // with FirstSmartCard and TokenPresent. An empty or cancelled answer returns false.
    const std::vector<Case> cases = {
        { "typed password", 1, false, [](auto& d) { d.password = "pw"; }, true, "pw",
            "suppress;password(P);clearRing;", false },
        { "typed password cut to 100", 1, false, [&](auto& d) { d.password = p150; }, true, p150.substr(0, 100),
            "suppress;password(P);clearRing;", false },
        { "cancelled keeps the old key", 1, false, [](auto& d) { d.passwordCancelled = true; }, false, "old",
            "suppress;password(P);clearRing;", false },
        { "empty password is no key", 1, false, [](auto& d) { d.password = ""; }, false, "old",
            "suppress;password(P);clearRing;", false },
        { "key file in the dialog", 1, false, [](auto& d) { d.passwordViaKeyFile = true; }, true, "key-from-file",
            "suppress;password(P);clearRing;", false },
        { "card first", 1, false,
            [](auto& d) { d.firstSmartCard = d.cardSupport = d.cardGivesKey = true; }, true, "card-key",
            "suppress;card(open);clearRing;", true },
        { "card without key falls back", 1, false,
            [](auto& d) {
                // The card is allowed but gives nothing, so the password dialog runs after it.
                d.firstSmartCard = d.cardSupport = true;
                d.password = "pw";
            },
            true, "pw", "suppress;card(open);password(P);clearRing;", false },
        { "token first", 1, false,
            [](auto& d) { d.firstSmartCard = d.tokenPresent = d.tokenGivesKey = true; }, true, "token-key",
            "suppress;token;clearRing;", true },
        { "retry forces the dialog", 1, true,
            [](auto& d) {
                // The card would succeed, yet retry goes straight to the dialog and the card is
                // never asked.
                d.firstSmartCard = d.cardSupport = d.cardGivesKey = true;
                d.password = "pw";
            },
            true, "pw", "suppress;password(P);clearRing;", false },
        { "new password cut to 100", 0, false, [&](auto& d) { d.newPassword = p150; }, true, p150.substr(0, 100),
            "suppress;new;clearRing;", false },
        { "new password cancelled", 0, false, [](auto& d) { d.newPasswordOk = false; }, false, "old",
            "suppress;new;clearRing;", false },
        { "new password empty", 0, false, [](auto& d) { d.newPassword = ""; }, false, "old",
            "suppress;new;clearRing;", false },
        { "variant new password", 2, false, [](auto& d) { d.newPassword = "neu"; }, true, "neu",
            "suppress;new;clearRing;", false },
    };
    // Each case builds its own session, holder and dialogs, so no key or flag carries over between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vmq::SessionKeys session = madeSession();
    KeyMaterial keys(session);
        keys.setCurrentKey("old");
        ScriptedKeyDialogs dialogs;
        dialogs.keys = &keys;
        // The script runs before the prompter is built, so the prompter sees the scripted gates
        // from its first call.
        c.script(dialogs);
        vmq::KeyPrompter prompter(keys, dialogs);
        EXPECT_EQ(prompter.GetPassword(c.kind, c.retry, "P"), c.result);
        EXPECT_EQ(clearOf(keys), c.key);
        EXPECT_EQ(dialogs.log, c.log);
        EXPECT_EQ(keys.keyFromCardOrToken, c.fromCardOrToken);
    }
}

// A handed-over key is taken as it stands. No dialog runs, not even suppress or clearRing, and the
// handed-over flag is reset.
TEST(KeyPrompter, HandedOverKeyIsTakenWithoutDialog)
{
    vmq::SessionKeys session = madeSession();
    KeyMaterial keys(session);
    keys.setCurrentKey("from-other-program");
    keys.keyHandedOver = true;
    ScriptedKeyDialogs dialogs;
    dialogs.keys = &keys;
    vmq::KeyPrompter prompter(keys, dialogs);
    EXPECT_TRUE(prompter.GetPassword(1, false, "P"));
    EXPECT_EQ(dialogs.log, "");
    EXPECT_FALSE(keys.keyHandedOver);
    EXPECT_EQ(clearOf(keys), "from-other-program");
}

// The PIN returned by the password dialog is remembered, and its stored form is scrambled.
TEST(KeyPrompter, DialogPinBecomesTheRememberedPin)
{
    vmq::SessionKeys session = madeSession();
    KeyMaterial keys(session);
    ScriptedKeyDialogs dialogs;
    dialogs.keys = &keys;
    dialogs.password = "pw";
    dialogs.pin = "1234";
    vmq::KeyPrompter prompter(keys, dialogs);
    ASSERT_TRUE(prompter.GetPassword(1, false, "P"));
    EXPECT_EQ(keys.rememberedCardPin().view(), "1234");
    EXPECT_EQ(keys.scrambledCardPin().view().find("1234"), std::string_view::npos);
}

TEST(ProcessProtection, MainProgramIsNotDumpable)
{
    // In a child, so the test process itself stays debuggable for the sanitizers.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool ok = vmq::DisableCoreDumps();
        rlimit core {};
        getrlimit(RLIMIT_CORE, &core);
        // Exits with 0 only if DisableCoreDumps reported success, the process is no longer
        // dumpable and the soft core limit is zero. _exit skips the child's copy of the exit
        // handlers.
        _exit(ok && prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 ? 0 : 1);
    }
    int status = 0;
    // Waits for exactly this child before its exit status is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
