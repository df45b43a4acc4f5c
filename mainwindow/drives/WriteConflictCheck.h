#pragma once

#include <QString>

#include <string>

namespace vmq {

// The workgroup's part in an open: whether someone else holds the drive file for writing (told
// to the user, the open stops), and a short message left for him. The workgroup implements it.
class WriteConflictCheck {
public:
    virtual ~WriteConflictCheck() = default;
    virtual bool CheckWriteConflict(const std::string& driveFile) = 0;
    virtual void LeaveMessageForWriter(const std::string& driveFile, const QString& text) = 0;
};

} // namespace vmq
