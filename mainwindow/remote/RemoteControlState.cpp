#include "mainwindow/remote/RemoteControlState.h"

#include "crypto/AES.h"

#include <openssl/crypto.h>

namespace vmq {

namespace {

SecureString lowered(std::string_view text)
{
    SecureString out(text);
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
    return out;
}

} // namespace

bool TokenMatches(std::string_view token, std::string_view text, bool ignoreCase)
{
    if (token.empty() || token.size() != text.size())
        return false;
    if (!ignoreCase)
        return CRYPTO_memcmp(token.data(), text.data(), token.size()) == 0;
    const SecureString a = lowered(token), b = lowered(text);
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void RemoteControlState::SetPreSharedKey(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    m_key.assign(key);
}

void RemoteControlState::SetPlainToken(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    m_plainToken.assign(token);
}

void RemoteControlState::SetEncryptedToken(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    m_encryptedToken.assign(token);
}

SecureString RemoteControlState::PreSharedKey() const
{
    std::lock_guard lock(m_mutex);
    return m_key.clone();
}

bool RemoteControlState::HasPreSharedKey() const
{
    std::lock_guard lock(m_mutex);
    return !m_key.empty();
}

bool RemoteControlState::CheckAccessToken(std::string_view text) const
{
    std::lock_guard lock(m_mutex);
    return TokenMatches(m_encrypt ? m_encryptedToken.view() : m_plainToken.view(), text, true);
}

bool RemoteControlState::MatchesListToken(std::string_view text) const
{
    std::lock_guard lock(m_mutex);
    return TokenMatches(m_plainToken.view(), text, false);
}

std::string RemoteControlState::EncryptReply(const std::string& text) const
{
    if (!m_encrypt)
        return text;
    const SecureString key = PreSharedKey();
    return EncryptStringAES(text, key.view());
}

} // namespace vmq

namespace vmq {

std::vector<std::string> RemoteControlState::EncryptReplyLines(const std::vector<std::string>& lines) const
{
    if (!m_encrypt)
        return lines;
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return { EncryptReply(text) };
}

} // namespace vmq
