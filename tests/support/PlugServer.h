#pragma once
// Serves the plug socket of an orvane-phonesim program (see SocketPlug) with a
// plug of this process, on a thread of its own: the program asks for its faces
// and gets the masters of the ttys this process makes for them.
#include <thread>

#include "phonesim/PhoneSimConfig.h"

class PlugServer {
public:
    explicit PlugServer(ISimPlug& plug);
    ~PlugServer();
    PlugServer(const PlugServer&) = delete;
    PlugServer& operator=(const PlugServer&) = delete;

    // False when the socket pair could not be made.
    bool Ok() const { return m_ours >= 0; }
    // The program's end: pass it with --plug-fd (the program inherits it), then
    // call ProgramStarted so that the server sees the program's end go with it.
    int ProgramEnd() const { return m_theirs; }
    void ProgramStarted();

private:
    void Serve();

    ISimPlug& m_plug;
    int m_ours = -1;
    int m_theirs = -1;
    std::thread m_thread;
};
