#include "support/TtyIoctlHandler.h"

#include <cerrno>

namespace {

struct OrvaneTtyIoctl {
    UMockdevIoctlBase parent;
};
struct OrvaneTtyIoctlClass {
    UMockdevIoctlBaseClass parent;
};

G_DEFINE_TYPE(OrvaneTtyIoctl, orvane_tty_ioctl, UMOCKDEV_TYPE_IOCTL_BASE)

gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client) {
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
