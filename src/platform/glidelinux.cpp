#include "platform/glide.h"

// TODO: replaced by the Linux device.
GlideDevice *plat_GlideLinuxDevice() {
    return nullptr;
}
