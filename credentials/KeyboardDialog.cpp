/*
 * Runs the on-screen keyboard form through the dialog seam. When the entry is accepted, it keeps
 * the entry and the chosen option; otherwise it wipes any password it holds.
 */
#include "credentials/KeyboardDialog.h"

#include "core/WipeHelpers.h"
#include "credentials/KeyboardEntryDlg.h"
#include "platform/DialogSeam.h"

namespace vmq {

TKeyboardDialog::TKeyboardDialog(QWidget* parent)
    : FParent(parent), FDictionaryTest(ProgramDictionaryTest())
{
}

bool TKeyboardDialog::Execute(uint8_t keyboardOption)
{
    TKeyboardEntryDlg form(FParent);
    form.SetDictionaryTest(FDictionaryTest);
    form.SetKeyboardOption(keyboardOption);
    if (execDialog(form) == QDialog::Accepted) {
        FPassword = form.TakeEntry();
        FKeyboardOption = form.KeyboardOption();
        return true;
    }
    // A cancelled run also wipes a password kept from an earlier Execute.
    WipePassword();
    return false;
}

void TKeyboardDialog::WipePassword() { WipeStringWithMarker(FPassword); }

} // namespace vmq
