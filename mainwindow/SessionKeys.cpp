#include "mainwindow/SessionKeys.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace vmq {

namespace {

const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

} // namespace

void SessionKeys::MakeSessionPad()
{
    m_pad.wipe();
    // Rejection sampling keeps the 62 characters uniform: bytes from 248 on are drawn again.
    while (m_pad.size() < PadLength) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            throw std::runtime_error("RAND_bytes");
        if (byte < 248)
            m_pad.push_back(kAlphabet[byte % 62]);
    }
}

void SessionKeys::Scramble(SecureString& data) const
{
    if (m_pad.empty())
        return;
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(data[i] ^ m_pad[i % m_pad.size()]);
}

void SessionKeys::ClearRecentKeys()
{
    m_recentIndex = 0;
    m_recentKeys.assign(std::string(RingLength, '\0'));
    m_recentSuppressed = false;
    Scramble(m_recentKeys);
}

void SessionKeys::WipeAll()
{
    m_currentKey.wipe();
    m_pad.wipe();
    m_recentKeys.wipe();
    m_recentIndex = 0;
}

} // namespace vmq
