#pragma once

// What the drive tools need from below: the selected slot.

class DriveToolsHost {
public:
    virtual ~DriveToolsHost() = default;
    virtual int SelectedSlot() = 0; // -1: none
};
