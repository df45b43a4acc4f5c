#pragma once

// Keys at the engine boundary.
//
// Every engine export that takes a key takes it as a zero-terminated 8-bit text. A key from a
// key file, a card or a token is 100 raw bytes and may hold zero bytes (one such key in 256
// even begins with one); passed as it is, the engine would see it cut at the first zero byte,
// and a drive would be protected by a shortened or even an empty password. So the one rule:
//
//   a key that holds a zero byte goes to the engine as the upper-case hexadecimal text of all
//   its bytes (two digits per byte, no separators); any other key goes exactly as it is, so
//   every password and key without a zero byte opens the same drives as before.
//
// Every call that hands a key to the engine (KalvoMountWithOffset(Fixed), CreateNewVolumeEx,
// CreateNewRawDeviceEx, CreateHiddenVolumeWithOffsetEx, GetPasswordKindWithOffset,
// ChangeVMQVolumePasswordWithOffset, in the main program and in the launcher) passes
// EngineKeyText(key).c_str(). Make the text just before the call and let it go out of scope
// (it wipes itself) right after it:
//
//   {
//       vmq::SecureString keyText = vmq::EngineKeyText(key);
//       result = engine.KalvoMountWithOffset(offset, letter, path, &cache, &readOnly, keyText.c_str());
//   }
//
// The key itself stays raw everywhere else (scrambled with the session pad, cached, wiped).

#include "core/SecureString.h"

namespace vmq {

SecureString EngineKeyText(const SecureString& key);

// A key file that holds a password (the text, then zero bytes: how a received key is saved)
// gives that text. Before, it gave the text with its zero bytes up to 100 bytes, which went to
// the engine as hex, and a drive protected with such a file knows only that form. For a key
// from a key file that the engine refused, this is that earlier form; empty when the key never
// had another (100 bytes, or holding a zero byte itself). Only the opening of a drive tries it.
SecureString EarlierKeyFileText(const SecureString& key);

} // namespace vmq
