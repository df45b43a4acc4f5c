// The argument field of a remote-control request and the paths in it: every parser takes any
// bytes, the split fields join back to the text, and a drive path comes back in its letter form.

#include "FuzzCheck.h"

#include "mainwindow/remote/DriveFiles.h"
#include "mainwindow/remote/RemoteCommands.h"

#include <string>
#include <vector>

// SplitCommandArgs returns how many fields it filled, and the check ties that count to
// fields.size(), so a caller may rely on either.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> fields;
    const int count = vmq::SplitCommandArgs(text, fields, vmq::kArgumentSeparator);
    FUZZ_CHECK(count == static_cast<int>(fields.size()));
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i)
        joined += (i ? vmq::kArgumentSeparator : "") + fields[i];
    // Joining the fields with the separator must give back the text exactly, or the text less one
    // trailing separator, so splitting loses no bytes except a final empty field.
    FUZZ_CHECK(joined == text || joined + vmq::kArgumentSeparator == text);

    vmq::TcmdShellExecute shell;
    vmq::TcmdQuorClose close;
    vmq::TcmdQuorOpen open;
    vmq::TcmdQuorFind find;
    vmq::TcmdQuorSetFile set;
    std::string single;
    // Each parser runs on the same bytes, and its result is kept so that IsWellFormedRequest can
    // be checked against it below.
    const bool shellOk = vmq::ParseShellExecuteCommand(text, shell);
    const bool closeOk = vmq::ParseCloseCommand(text, close);
    const bool openOk = vmq::ParseOpenCommand(text, open);
    if (openOk)
        FUZZ_CHECK(!open.path.empty() && open.password.view() != "-");
    const bool findOk = vmq::ParseFindCommand(text, find);
    const bool singleOk = vmq::ParseSingleArgCommand(text, single);
    const bool setOk = vmq::ParseSetFileCommand(text, set);
    // An accepted size lies between 1 and 2147483647, the largest int32.
    if (setOk)
        FUZZ_CHECK(set.size >= 1 && set.size <= 2147483647);
    // What admits a connection is what the handlers take.
    FUZZ_CHECK(vmq::IsWellFormedRequest(vmq::ctShellExecute, text) == shellOk);
    // The list-favourites request has no parser of its own: any non-empty argument is well formed,
    // and an empty one is not.
    FUZZ_CHECK(vmq::IsWellFormedRequest(vmq::ctQuorListFavs, text) == !text.empty());
    FUZZ_CHECK(vmq::IsWellFormedRequest(vmq::ctQuorClose, text) == closeOk);
    FUZZ_CHECK(vmq::IsWellFormedRequest(vmq::ctQuorOpen, text) == openOk);
    FUZZ_CHECK(vmq::IsWellFormedRequest(vmq::ctQuorFind, text) == findOk);
    FUZZ_CHECK(vmq::IsWellFormedRequest(vmq::ctQuorGetFile, text) == singleOk);
    FUZZ_CHECK(vmq::IsWellFormedRequest(vmq::ctQuorSetFile, text) == setOk);
    (void)vmq::CommandTypeFromName(text);

    vmq::WirePath path;
    // Round trip: a wire path rebuilt from its letter and relative part must parse again to the
    // same two parts.
    if (vmq::ParseWirePath(text, path)) {
        vmq::WirePath again;
        FUZZ_CHECK(vmq::ParseWirePath(vmq::ToWirePath(path.letter, path.relative), again));
        FUZZ_CHECK(again.letter == path.letter && again.relative == path.relative);
    }
    return 0;
}
