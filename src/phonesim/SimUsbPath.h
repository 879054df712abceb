#pragma once
// One of the phone's entries on the virtual bus (its download interface or its
// COM port) with the file beside it that holds the USB port path of the phone's
// socket: usbpath/<folder>/<name>, written before the entry appears and removed
// after it has gone, so that a host reading it on the entry's arrival finds it.
#include <string>

struct SimBusEntry {
    std::string busDir;
    std::string folder;  // "interfaces/{GUID}" or "ports"
    std::string name;    // "<n>" or "COM<n>"

    std::string EntryDir() const { return busDir + "/" + folder; }
    std::string UsbPathDir() const { return busDir + "/usbpath/" + folder; }
    std::string UsbPathFile() const { return UsbPathDir() + "/" + name; }

    // Writes `usbPath` and a line end into the path file, whole or not at all
    // (made under a "." name, then renamed); nothing for an empty path. False
    // with `error` set when it could not be written.
    bool WriteUsbPath(const std::string& usbPath, std::string& error) const;
    // Removes the path file written for `usbPath` (nothing for an empty path).
    void RemoveUsbPath(const std::string& usbPath) const;
};
