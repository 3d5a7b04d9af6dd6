// The codecs that need libraries of their own (JPEG, reading PNG, GIF, TIFF,
// JPEG XR, WebP), as the codec module hands them to the executable.
//
// Those libraries and theirs come to fifteen shared objects, and mapping them
// costs every start of the executable a few milliseconds, more than a
// capture of a small window spends on its pixels. So the executable holds
// none of these codecs: it loads the module (liblumivore-codecs.so) the first
// time one is called (CodecsOnDemand.cpp), and a command that reads no file
// and writes PNG or BMP never maps those libraries. The window module, the
// tests and the fuzz targets link the codecs directly.
#pragma once

#include <cstddef>

#include "imaging/Codec.h"

namespace lumivore::codec {

inline constexpr char kCodecModuleFile[] = "liblumivore-codecs.so";
inline constexpr char kCodecTableEntry[] = "lumivore_codec_table";

struct CodecTable {
  // The sizes both sides were built with: a module from another build of
  // Lumivore is refused rather than called with other layouts.
  std::size_t tableSize = sizeof(CodecTable);
  std::size_t bitmapSize = sizeof(Bitmap);
  bool (*decodeJpeg)(ByteView, Bitmap&);
  bool (*decodePng)(ByteView, Bitmap&);
  bool (*decodePngWithAlpha)(ByteView, Bitmap&);
  bool (*decodeGif)(ByteView, Bitmap&);
  bool (*decodeTiff)(ByteView, Bitmap&);
  bool (*decodeJxr)(ByteView, Bitmap&);
  bool (*decodeWebp)(ByteView, Bitmap&);
  bool (*encodeJpeg)(const Bitmap&, const EncodeOptions&, Bytes&);
  bool (*encodeGif)(const Bitmap&, Bytes&);
  bool (*encodeTiff)(const Bitmap&, const EncodeOptions&, Bytes&);
  bool (*encodeJxr)(const Bitmap&, const EncodeOptions&, Bytes&);
};

// The module's one entry point, by the name above.
using CodecTableFn = const CodecTable* (*)();

}  // namespace lumivore::codec
