#pragma once
// The device side of a UsbfsDevice as a pseudo-terminal, for a peer that
// speaks through one (the virtual phone takes its master, as it takes a tty's):
// each chunk the peer writes goes to the host as one bulk IN transfer, and
// what the host writes on the OUT endpoint goes to the peer. While no program
// has the interface claimed after one had, the stream's slave is closed, so
// that the peer sees a host that has let go as it sees one that closed a tty.
// A thread of its own moves the bytes.
#include <string>
#include <thread>

class UsbfsDevice;

class UsbfsStream {
public:
    explicit UsbfsStream(UsbfsDevice& device) : m_device(device) {}
    ~UsbfsStream();
    UsbfsStream(const UsbfsStream&) = delete;
    UsbfsStream& operator=(const UsbfsStream&) = delete;

    // Makes the pseudo-terminal (raw) and starts moving bytes. Returns its
    // master, which the caller owns, or -1 with `error` set.
    int Start(std::string& error);

private:
    void Run();

    UsbfsDevice& m_device;
    std::string m_slavePath;
    int m_slave = -1;
    int m_stopFd = -1;
    std::thread m_thread;
};
