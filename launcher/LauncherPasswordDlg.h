#pragma once

#include "core/SecureString.h"

#include <QString>

class QWidget;

namespace vmq {

class VagantSession;

// The launcher's password dialog: no card or token buttons, the key-file button reads a key
// file and hands its key to the session (SetKeyFromKeyFile). Returns false when cancelled;
// otherwise `typed` holds the typed password with its "$hh" escapes decoded, uncut (empty when
// a key file was taken).
bool RunLauncherPasswordDialog(VagantSession& session, QWidget* parent, const QString& prompt, SecureString& typed);

} // namespace vmq
