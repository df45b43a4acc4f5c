#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <random>

namespace vmq {

// What one key of the on-screen keyboard shows and where it sits.
struct TShuffleInfo {
    QString Caption;
    QString ShiftCaption;
    QString AltGrCaption;
    int KeyIndex = 0;
    int ImageIndex = -1;
};

// The 58 keys of the on-screen QWERTZ keyboard and their shuffled layouts. A layout number
// rearranges the captions of the character keys, the same number always the same way, so a
// recorder of mouse clicks learns nothing without the number.
class TKeyboardLayout {
public:
    static constexpr int kKeyCount = 58;
    // Key values of the special keys.
    static constexpr int kValueEnter = 13;
    static constexpr int kValueDelete = 256;
    static constexpr int kValueShuffle = 257;
    static constexpr int kValueCancel = 258;
    // Keys that never move.
    static constexpr int kDeleteKey = 13, kEnterKey = 26, kLeftShiftKey = 39, kRightShiftKey = 51,
                         kLeftCtrlKey = 52, kSpaceKey = 53, kAltGrKey = 54, kRightCtrlKey = 55,
                         kShuffleKey = 56, kCancelKey = 57;

    TKeyboardLayout();

    // 0 restores the standard layout; any other number shuffles the character keys.
    void ApplyLayoutNumber(uint32_t n);
    void Restore();

    const TShuffleInfo& Key(int index) const { return FKeys[index]; }
    static bool IsFixedKey(int index);
    // The key value of a special key, 0 for a key that produces text or changes a state.
    static int KeyValue(int index);
    // The text a key produces in the given shift and AltGr states (empty for none).
    QString KeyText(int index, bool shift, bool altGr) const;

private:
    static std::array<TShuffleInfo, kKeyCount> StandardLayout();

    std::array<TShuffleInfo, kKeyCount> FSaved;
    std::array<TShuffleInfo, kKeyCount> FKeys;
};

} // namespace vmq
