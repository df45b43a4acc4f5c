#pragma once

namespace vmq {

// The minifilter's service key in the machine hive, as the module's activation writes it and
// its removal deletes it. Errors are swallowed: the following start or stop reports.
class FilterServiceKey {
public:
    static constexpr const char* Key = "SYSTEM\\CurrentControlSet\\services\\VMQuorFlt";
    static bool DescriptionExists();
    static void Write();
    static void Delete();
};

} // namespace vmq
