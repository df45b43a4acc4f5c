#pragma once

#include <string>
#include <sys/types.h>

namespace vmq {

// The user's identity in the form of a local account's security identifier:
// "S-1-5-21-" + three unsigned 32-bit decimals from the first 12 bytes of the machine id + "-" +
// uid. One user on two computers has two identities, as local accounts do, so two people with
// the same uid on two computers are never taken for one writer of a shared drive.
std::string LocalAccountSid(uid_t uid, const std::string& machineIdFile = "/etc/machine-id");

} // namespace vmq
