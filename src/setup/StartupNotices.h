#pragma once
// What keeps a program from seeing real phones, said when it starts: no
// devices.ini (or a wrong one), no udev daemon, no udev rules for the phone
// models. Each notice is the text the command line prints on stderr for it;
// when there is any, a last one names `orvane-cli doctor`. Nothing for the
// virtual bus, which needs none of them.
#include <string>
#include <vector>

#include "platform/HostEnv.h"

std::vector<std::string> StartupNotices(const HostEnv& env, const std::string& busDirectory);
