#pragma once
// Ctrl-C (SIGINT) and SIGTERM for the long-running programs: while a
// CInterruptWatch lives, the signals make its descriptor readable instead of
// ending the process, so that the program can close its links first.
class CInterruptWatch {
public:
    CInterruptWatch();
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    // Polls readable once a signal has come (-1 when it could not be set up).
    int Fd() const;
    bool Interrupted() const;
    // Signals come so far (a second Ctrl-C asks for more than the first).
    int Count() const;
    // Takes what made Fd() readable, so that a loop that goes on after a
    // signal does not find it readable again.
    void Clear();
};
