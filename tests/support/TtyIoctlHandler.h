#pragma once
// The ioctl handler a testbed's tty nodes need: the testbed's preload sends
// every ioctl of a program on an emulated node to a handler, and the default
// one does not know tty requests (TIOCEXCL and FIONREAD fail, tcgetattr gives
// zeros). This one has each request run on the real pseudo-terminal, in the
// program's own process, and hands the result back.
#include <umockdev.h>

// A new handler (a reference the caller owns: g_object_unref it).
UMockdevIoctlBase* NewTtyIoctlHandler();

// A pseudo-terminal always reports an empty output queue (what is written
// already sits with its peer); a USB-serial port whose phone has stopped
// taking output reports what it still holds. From this call on, every handler
// answers TIOCOUTQ with `bytes` instead of the pseudo-terminal's answer; -1
// (the start) gives that answer again.
void SetReportedOutputQueue(int bytes);
