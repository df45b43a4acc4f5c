#pragma once

// What the options page needs of the window itself: its start state.

class OptionsHost {
public:
    virtual ~OptionsHost() = default;

    virtual bool ActivatedOnce() const = 0; // the window has been shown once
    virtual bool InStartup() const = 0; // the start-up checks are still running
};
