// Classes and functions of the image-capture layer that other libraries and the driver
// modules use across the shared-library border.
#pragma once

#define ICL_EXPORT __attribute__((visibility("default")))
