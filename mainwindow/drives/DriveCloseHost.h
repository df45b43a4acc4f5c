#pragma once

namespace vmq {

// The window's own state that closing drives looks at; the window implements it.
class DriveCloseHost {
public:
    virtual ~DriveCloseHost() = default;

    virtual bool SilentClose() const = 0; // remote and command-line closes: no message at all
    virtual bool ClosingAll() const = 0; // every drive closes at the end: the slots stay as they are
    virtual bool SessionEnding() const = 0;
};

} // namespace vmq
