#pragma once

// One request to the minifilter's port: a fresh connection, one message, one answer.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vmq::filter {

// "\VMQuorFltPort": <machine runtime>/ports/VMQuorFltPort. The minifilter runs as root, so
// without a redirected system root this is /run/vmquor for every caller.
std::string filterPortPath();

// Sends `message` followed by the caller's reply buffer (when replySize > 0) and returns the
// minifilter's status; the reply is copied into `reply` only when that status is 0.
int32_t portRequest(const void* message, size_t messageSize, void* reply, size_t replySize);

} // namespace vmq::filter
