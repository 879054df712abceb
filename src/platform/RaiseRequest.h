#pragma once
// A running window asked to come to the front by another copy of its program:
// the asking copy sends SIGUSR1 to the window's process (its pid is in the
// instance lock); the window's process turns the signal into a readable byte on
// a pipe that its event loop watches.
#include <sys/types.h>

// Installs the signal's handler (once per process) and returns the pipe's read
// end, non-blocking; -1 when no pipe could be made (the signal is then ignored,
// so that it never ends the process).
int WatchRaiseRequests();
// Reads what is waiting on the pipe; true when at least one request came.
bool TakeRaiseRequests(int fd);
// Asks the process `pid` to bring its window to the front; false when it could
// not be signalled.
bool AskToFront(pid_t pid);
