// Every dialog that takes a password or a PIN pauses the key recording for as long as it exists.

#include "credentials/KeyEntryPause.h"
#include "credentials/KeyFilePasswordPrompt.h"
#include "credentials/PasswordDlg.h"
#include "credentials/TfmInitPKCS11Session.h"
#include "credentials/TfmKeyDisk.h"
#include "credentials/TfmNewPwd.h"
#include "credentials/card/TfmCardPersonalize.h"
#include "credentials/card/TfmClone.h"
#include "credentials/card/TfmVelmorandeCard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vmq;

// Each factory builds one dialog; while it lives KeyEntryPause::Active must be true and after it
// is destroyed false again, so no pause leaks from one dialog to the next.
TEST(KeyEntryPause, EveryPasswordDialogPausesTheKeyRecordingWhileItExists)
{
    const std::pair<const char*, std::function<std::unique_ptr<QDialog>()>> dialogs[] = {
        { "password", [] { return std::make_unique<TPasswordDlg>(); } },
        { "new password", [] { return std::make_unique<TfmNewPwd>(); } },
        { "key file", [] { return std::make_unique<TfmKeyDisk>(); } },
        { "key file's new password", [] { return std::make_unique<KeyFilePasswordPrompt>("Passwort"); } },
        { "token PIN", [] { return std::make_unique<TfmInitPKCS11Session>(); } },
        { "card PIN", [] { return std::make_unique<TfmVelmorandeCard>(); } },
        { "card copy", [] { return std::make_unique<TfmClone>(); } },
        { "card personalisation", [] { return std::make_unique<TfmCardPersonalize>(); } },
    };
    // Nothing may be paused before the first dialog, or the checks after reset would prove
    // nothing.
    ASSERT_FALSE(KeyEntryPause::Active());
    for (const auto& [name, make] : dialogs) {
        std::unique_ptr<QDialog> dialog = make();
        EXPECT_TRUE(KeyEntryPause::Active()) << name;
        {
            // A dialog over another: the recording stays paused until both are gone.
            TPasswordDlg nested;
            EXPECT_TRUE(KeyEntryPause::Active()) << name;
        }
        // Destroying the inner dialog must not end the pause the outer one still holds, so pauses
        // nest.
        EXPECT_TRUE(KeyEntryPause::Active()) << name;
        dialog.reset();
        EXPECT_FALSE(KeyEntryPause::Active()) << name;
    }
}
