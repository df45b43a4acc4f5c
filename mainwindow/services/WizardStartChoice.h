#pragma once

namespace vmq {

// The kind of drive the start page offers to create: 0 none chosen, 1 normal, 2 portable,
// 3 cloud. The navigation implements it; the create wizard starts with it.
class WizardStartChoice {
public:
    virtual ~WizardStartChoice() = default;
    virtual int StartWizardChoice() const = 0;
};

} // namespace vmq
