#pragma once
// Why a phone's tty could not be opened, and what to do about it, in one line
// for the user: permission denied names the group or the rule that is
// missing; busy names the process holding the tty, found through /proc.
#include <string>

#include "platform/HostEnv.h"

// The line for an open of `node` that failed with `error` (an errno value).
// Short enough for a downloader's log line.
std::string ExplainTtyOpenFailure(const std::string& node, int error,
                                  const HostEnv& env = HostEnv::Process());
