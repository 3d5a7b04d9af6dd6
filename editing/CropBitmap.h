#pragma once

#include "imaging/Bitmap.h"
#include "platform/Platform.h"

namespace lumivore {

// The pixels of r (inside the picture) as a picture of their own, in the
// same storage format and palette.
Bitmap CropBitmap(const Bitmap& src, const Rect& r);

}  // namespace lumivore
