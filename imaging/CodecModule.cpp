// The codec module's entry point: the codecs of this build, linked in.
#include "imaging/CodecTable.h"

using namespace lumivore::codec;

extern "C" __attribute__((visibility("default"))) const CodecTable* lumivore_codec_table() {
  static const CodecTable table{
      .decodeJpeg = DecodeJpeg,
      .decodePng = DecodePng,
      .decodePngWithAlpha = DecodePngWithAlpha,
      .decodeGif = DecodeGif,
      .decodeTiff = DecodeTiff,
      .decodeJxr = DecodeJxr,
      .decodeWebp = DecodeWebp,
      .encodeJpeg = EncodeJpeg,
      .encodeGif = EncodeGif,
      .encodeTiff = EncodeTiff,
      .encodeJxr = EncodeJxr,
  };
  return &table;
}
