// The executable's codecs that need libraries of their own: each loads the
// codec module on its first call and calls the module's own (CodecTable.h).
// Linked into the executable ahead of the imaging library, these take the
// place of JpegCodec.cpp, PngCodec.cpp, GifCodec.cpp, TiffCodec.cpp,
// JxrCodec.cpp and WebpCodec.cpp, so that neither those nor their libraries
// come into it.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "imaging/CodecTable.h"
#include "util/OwnModule.h"

namespace lumivore::codec {

namespace {

// The module's table, loaded once; nullptr when the module is missing,
// broken or from another build, which is said once on the standard error
// (the command then fails as for a file it cannot read or write).
const CodecTable* Table() {
  static const CodecTable* const table = []() -> const CodecTable* {
    std::string error;
    void* module = LoadOwnModule(kCodecModuleFile, error);
    const auto entry =
        module ? reinterpret_cast<CodecTableFn>(dlsym(module, kCodecTableEntry)) : nullptr;
    const CodecTable* found = entry ? entry() : nullptr;
    if (module && !found)
      error = std::string(kCodecModuleFile) + " has no entry point " + kCodecTableEntry;
    if (found && (found->tableSize != sizeof(CodecTable) || found->bitmapSize != sizeof(Bitmap))) {
      error = std::string(kCodecModuleFile) + " is from another build of Lumivore";
      found = nullptr;
    }
    if (!found)
      std::fprintf(stderr, "lumivore: the image codecs are unavailable: %s\n", error.c_str());
    return found;
  }();
  return table;
}

}  // namespace

bool DecodeJpeg(ByteView in, Bitmap& out) { return Table() && Table()->decodeJpeg(in, out); }
bool DecodePng(ByteView in, Bitmap& out) { return Table() && Table()->decodePng(in, out); }
bool DecodePngWithAlpha(ByteView in, Bitmap& out) {
  return Table() && Table()->decodePngWithAlpha(in, out);
}
bool DecodeGif(ByteView in, Bitmap& out) { return Table() && Table()->decodeGif(in, out); }
bool DecodeTiff(ByteView in, Bitmap& out) { return Table() && Table()->decodeTiff(in, out); }
bool DecodeJxr(ByteView in, Bitmap& out) { return Table() && Table()->decodeJxr(in, out); }
bool DecodeWebp(ByteView in, Bitmap& out) { return Table() && Table()->decodeWebp(in, out); }
bool EncodeJpeg(const Bitmap& bitmap, const EncodeOptions& options, Bytes& out) {
  return Table() && Table()->encodeJpeg(bitmap, options, out);
}
bool EncodeGif(const Bitmap& bitmap, Bytes& out) {
  return Table() && Table()->encodeGif(bitmap, out);
}
bool EncodeTiff(const Bitmap& bitmap, const EncodeOptions& options, Bytes& out) {
  return Table() && Table()->encodeTiff(bitmap, options, out);
}
bool EncodeJxr(const Bitmap& bitmap, const EncodeOptions& options, Bytes& out) {
  return Table() && Table()->encodeJxr(bitmap, options, out);
}

}  // namespace lumivore::codec
