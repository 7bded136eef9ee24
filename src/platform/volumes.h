// Stands in for the system's drive list and volume names: the mounted file systems. A volume is a
// mounted block device (its root is the mount point), or a mounted network file system. Its label comes
// from the links of the label directory (as /dev/disk/by-label names devices), whether it can be taken
// out (a disc, a stick) from the block devices' attributes in sysfs or from a disc file system.
#pragma once

#include <string>
#include <vector>

enum PlatVolumeKind { PLAT_VOLUME_FIXED, PLAT_VOLUME_REMOVABLE, PLAT_VOLUME_REMOTE };

struct PlatVolume {
    std::string root;  // the mount point, as the system names it
    std::string label; // empty when the device has none
    PlatVolumeKind kind;
};

// The volumes of a mount table in the form of /proc/self/mountinfo, in its order; the label directory
// and the sysfs block directory may be missing (no labels, nothing removable). A line that cannot be
// read is skipped; a mount of a folder inside a volume (a bind mount of a directory) is not a volume.
std::vector<PlatVolume> plat_ReadVolumes(const char *mountTable, const char *labelDirectory,
                                         const char *blockDirectory);
