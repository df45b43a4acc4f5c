#pragma once

#include <array>

class QString;

namespace vmq {

class IniFile;

// Which of the numbered messages the user still wants to see (true = shown). All start true;
// the settings file keeps them in section "Messages", one boolean per id named by the id.
class MessageIdArray {
public:
    static constexpr int Count = 100;

    MessageIdArray() { ShowAll(); }

    bool IsShown(int id) const { return id < 0 || id >= Count || m_shown[id]; }
    void Hide(int id);
    void ShowAll() { m_shown.fill(true); }
    bool AnyHidden() const;

    void Load(const IniFile& settings);
    // One write of the file; false with the reason when it could not be written.
    [[nodiscard]] bool Save(IniFile& settings, QString* error = nullptr) const;

private:
    std::array<bool, Count> m_shown {};
};

} // namespace vmq
