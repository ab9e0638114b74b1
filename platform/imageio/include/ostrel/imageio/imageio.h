// Umbrella header of the image layer.
#pragma once

#include "ostrel/imageio/image.h"
#include "ostrel/imageio/source.h"
#include "ostrel/imageio/transform.h"
#include "ostrel/imageio/writer.h"
