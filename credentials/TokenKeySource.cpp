/*
 * Chains the token's two dialogs. One opens a logged-in session on an initialised library, and the
 * other runs the token manager on that session to choose a key. ReadTokenKeyWithDialogs reuses an
 * open session it is given. Otherwise it opens its own session, which is destroyed when the
 * function returns.
 */
#include "credentials/TokenKeySource.h"

#include "credentials/TfmInitPKCS11Session.h"
#include "credentials/TfmPKCS11Manager.h"
#include "platform/DialogSeam.h"

namespace vmq {

std::unique_ptr<TPKCS11Session> OpenPKCS11SessionWithDialog(QWidget* parent, TPKCS11Library& library)
{
    if (!library.Initialized())
        return nullptr;
    TfmInitPKCS11Session dialog(parent);
    dialog.SetLibrary(&library);
    dialog.Prepare();
    if (execDialog(dialog) != QDialog::Accepted)
        return nullptr;
    return dialog.TakeSession();
}

bool RunPKCS11Manager(QWidget* parent, TPKCS11Session& session, int mode, SecureString& key)
{
    // The key is emptied first, so a cancelled run leaves it empty.
    key.wipe();
    TfmPKCS11Manager manager(parent);
    manager.SetSession(&session);
    manager.SetMode(mode);
    manager.PrepareList();
    if (execDialog(manager) != QDialog::Accepted)
        return false;
    key = manager.TakeSelectedKey();
    return true;
}

SecureString ReadTokenKeyWithDialogs(QWidget* parent, TPKCS11Library& library, TPKCS11Session* session)
{
    std::unique_ptr<TPKCS11Session> own;
    if (!session || !session->IsOpen()) {
        own = OpenPKCS11SessionWithDialog(parent, library);
        session = own.get();
    }
    SecureString key;
    // `session` is null when the session dialog was cancelled, and the result is then empty.
    if (session && !RunPKCS11Manager(parent, *session, 0, key))
        key.wipe();
    return key;
}

} // namespace vmq
