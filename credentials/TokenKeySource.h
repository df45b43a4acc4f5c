#pragma once

// The token as a key source: the session dialog, then the token manager on that session.

#include "core/SecureString.h"
#include "credentials/pkcs11/PKCS11Session.h"

#include <memory>

class QWidget;

namespace vmq {

// The session dialog for an initialised library: the logged-in session, none when cancelled.
std::unique_ptr<TPKCS11Session> OpenPKCS11SessionWithDialog(QWidget* parent, TPKCS11Library& library);

// The token manager on `session` in `mode`; true on its OK result, `key` then holds the chosen
// key (empty when none was taken, as in the managing mode).
[[nodiscard]] bool RunPKCS11Manager(QWidget* parent, TPKCS11Session& session, int mode, SecureString& key);

// The password dialog's token button: `session` when given, else one opened by the session
// dialog and closed again afterwards; the key chosen in mode 0, empty when none.
SecureString ReadTokenKeyWithDialogs(QWidget* parent, TPKCS11Library& library, TPKCS11Session* session);

} // namespace vmq
