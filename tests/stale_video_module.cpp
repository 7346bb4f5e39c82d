// SPDX-License-Identifier: GPL-2.0-or-later
// A video module from another build: its table's version is not the
// program's, and nothing past the version may be touched.
#include "capture/video_module.h"

extern "C" __attribute__((visibility("default"))) const retrace::VideoModuleEntry* retrace_video_module()
{
    static const retrace::VideoModuleEntry entry{retrace::VideoModuleVersion + 1};
    return &entry;
}
