#pragma once

namespace vmq {

// Page order of the key-file wizard: 1 kind, 2 entropy, 3 password, 4 validity, 5 save,
// 6 finished. Plain key files skip the password and validity pages.
struct KeyDiskWizard {
    static constexpr int Close = 0;
    // 1..4 go on to the next page, 5 repeats itself (saving again), 6 closes.
    static int Next(int page) { return page <= 4 ? page + 1 : page == 5 ? 5 : Close; }
    // 3 goes back to 1, and so do 4..6 for a plain file; otherwise the page before.
    static int Back(int page, bool plain)
    {
        if (page == 3 || (plain && page >= 4))
            return 1;
        return page > 1 ? page - 1 : 1;
    }
};

} // namespace vmq
