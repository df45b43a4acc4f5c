#pragma once

// What the server threads read of the "Commander" tab: the encryption switch, the client port of
// discovery, the pre-shared key and the two access tokens. The user-interface thread keeps these
// copies up to date; the threads never look at a widget.

#include "core/SecureString.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

class RemoteControlState {
public:
    void SetEncrypt(bool on) { m_encrypt = on; }
    bool Encrypt() const { return m_encrypt; }
    void SetClientPort(int port) { m_clientPort = port; }
    int ClientPort() const { return m_clientPort; }

    void SetPreSharedKey(std::string_view key);
    void SetPlainToken(std::string_view token);
    void SetEncryptedToken(std::string_view token);
    SecureString PreSharedKey() const;
    bool HasPreSharedKey() const;

    // Discovery: the token of the current mode, without regard to case.
    bool CheckAccessToken(std::string_view text) const;
    // The list commands: the plain-mode token, exactly.
    bool MatchesListToken(std::string_view text) const;

    // EncryptStringAES with the key while encryption is on, else the text unchanged.
    std::string EncryptReply(const std::string& text) const;
    // The lines as they go out: unchanged while encryption is off, else one line that is their
    // text (each line ending with CR LF) encrypted as a whole.
    std::vector<std::string> EncryptReplyLines(const std::vector<std::string>& lines) const;

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_encrypt { false };
    std::atomic<int> m_clientPort { 12435 };
    SecureString m_key, m_plainToken, m_encryptedToken;
};

// Equal length and equal bytes, in time that does not depend on where they differ. An empty
// token never matches.
bool TokenMatches(std::string_view token, std::string_view text, bool ignoreCase);

} // namespace vmq
