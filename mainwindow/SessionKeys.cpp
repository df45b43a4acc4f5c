#include "mainwindow/SessionKeys.h"

#include "core/Encoding.h"
#include "core/TextHelpers.h"

namespace vmq {

void SessionKeys::MakeSessionPad()
{
    m_pad = RandomAlphanumeric(PadLength);
}

void SessionKeys::Scramble(SecureString& data) const
{
    // Before the pad exists nothing is scrambled (the shared scrambler would fall back to its default key).
    if (!m_pad.empty())
        XorScrambleString(data, m_pad.view());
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
