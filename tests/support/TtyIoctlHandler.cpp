/*
 * Defines a GObject subclass of umockdev's ioctl handler that has the client execute its own
 * requests, except TIOCOUTQ while a queue size is set. That size is one atomic for the whole
 * process, so setting it affects handlers that already exist.
 */
#include "support/TtyIoctlHandler.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

struct OrvaneTtyIoctl {
    UMockdevIoctlBase parent;
};
struct OrvaneTtyIoctlClass {
    UMockdevIoctlBaseClass parent;
};

G_DEFINE_TYPE(OrvaneTtyIoctl, orvane_tty_ioctl, UMOCKDEV_TYPE_IOCTL_BASE)

std::atomic<int> g_reportedOutputQueue{-1};

// Puts `bytes` where TIOCOUTQ's argument points; false when it could not.
bool ReportOutputQueue(UMockdevIoctlClient* client, int bytes) {
    GError* failure = nullptr;
    UMockdevIoctlData* out = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                         sizeof bytes, &failure);
    if (out == nullptr) {
        if (failure != nullptr) g_error_free(failure);
        return false;
    }
    std::memcpy(out->data, &bytes, sizeof bytes);
    umockdev_ioctl_data_unref(out);
    return true;
}

// Each path completes the client exactly once and returns TRUE, which tells umockdev that the
// request has been dealt with.
gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client) {
    // Loaded once, so the test below and the answer use the same value even if another thread
    // changes it meanwhile.
    const int reported = g_reportedOutputQueue.load();
    if (umockdev_ioctl_client_get_request(client) == TIOCOUTQ && reported >= 0) {
        const bool put = ReportOutputQueue(client, reported);
        // An argument that cannot be resolved fails with EFAULT, as a bad pointer does in the
        // kernel.
        umockdev_ioctl_client_complete(client, put ? 0 : -1, put ? 0 : EFAULT);
        return TRUE;
    }
    int error = 0;
    GError* failure = nullptr;
    const int result = umockdev_ioctl_client_execute(client, &error, &failure);
    if (failure != nullptr) {
        // The request could not be passed on: the program sees an I/O error.
        g_error_free(failure);
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

void orvane_tty_ioctl_class_init(OrvaneTtyIoctlClass* klass) {
    reinterpret_cast<UMockdevIoctlBaseClass*>(klass)->handle_ioctl = HandleIoctl;
}

void orvane_tty_ioctl_init(OrvaneTtyIoctl*) {}

}  // namespace

UMockdevIoctlBase* NewTtyIoctlHandler() {
    return UMOCKDEV_IOCTL_BASE(g_object_new(orvane_tty_ioctl_get_type(), nullptr));
}

// Zero is a real answer (an empty queue), so only negative values switch the override off: -5 is
// stored as -1.
void SetReportedOutputQueue(int bytes) { g_reportedOutputQueue = bytes < 0 ? -1 : bytes; }
