#pragma once
// The ioctl handler a testbed's tty nodes need: the testbed's preload sends
// every ioctl of a program on an emulated node to a handler, and the default
// one does not know tty requests (TIOCEXCL and FIONREAD fail, tcgetattr gives
// zeros). This one has each request run on the real pseudo-terminal, in the
// program's own process, and hands the result back.
#include <umockdev.h>

// A new handler (a reference the caller owns: g_object_unref it).
UMockdevIoctlBase* NewTtyIoctlHandler();
