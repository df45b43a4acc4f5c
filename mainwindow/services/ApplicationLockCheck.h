#pragma once

namespace vmq {

// The application lock as the areas that act on a message from outside ask it; the system
// events implement it.
class ApplicationLockCheck {
public:
    virtual ~ApplicationLockCheck() = default;
    // True when unlocked, or when the lock password was given (the lock then stays on if
    // `keepLocked`); false when it was refused or cancelled.
    virtual bool CheckApplicationLock(bool keepLocked) = 0;
};

} // namespace vmq
