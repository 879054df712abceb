#pragma once
// Why a phone's tty could not be opened, and what to do about it, in one line
// for the user: permission denied names the group or the rule that is
// missing; busy names the process holding the tty, found through /proc.
#include <unistd.h>

#include <string>

#include "platform/HostEnv.h"

// The line for an open of `node` that failed with `error` (an errno value).
// Short enough for a downloader's log line.
std::string ExplainTtyOpenFailure(const std::string& node, int error,
                                  const HostEnv& env = HostEnv::Process());
// The line for a usbfs node whose interface another program has claimed. The
// kernel says only that usbfs holds it, not for whom: of the processes with
// the node open, this one (`selfPid`, which opened it to claim) is left out;
// one other is the claimer; of several, the line says that it is one of them.
std::string ExplainUsbInterfaceClaimed(const std::string& node,
                                       const HostEnv& env = HostEnv::Process(),
                                       int selfPid = ::getpid());
