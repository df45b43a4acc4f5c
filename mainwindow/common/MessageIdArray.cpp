#include "mainwindow/common/MessageIdArray.h"

#include "platform/IniFile.h"

namespace vmq {

void MessageIdArray::Hide(int id)
{
    if (id >= 0 && id < Count)
        m_shown[id] = false;
}

bool MessageIdArray::AnyHidden() const
{
    for (bool shown : m_shown) {
        if (!shown)
            return true;
    }
    return false;
}

void MessageIdArray::Load(const IniFile& settings)
{
    for (int id = 0; id < Count; ++id)
        m_shown[id] = settings.readBool("Messages", QString::number(id), true);
}

bool MessageIdArray::Save(IniFile& settings, QString* error) const
{
    // One write of the whole file, not one per id.
    settings.setAutoSave(false);
    for (int id = 0; id < Count; ++id)
        // Written in memory (auto-save is off); the file's save reports a failure.
        (void)settings.writeBool("Messages", QString::number(id), m_shown[id]);
    settings.setAutoSave(true);
    return settings.save(error);
}

} // namespace vmq
