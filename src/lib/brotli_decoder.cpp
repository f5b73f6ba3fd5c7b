/*
 * Decompresses a whole Brotli stream held in memory, draining the decoder through a fixed 64 KiB
 * buffer into a growing string. The decoder state is released before the result is judged, so both
 * outcomes free it.
 */
#include "lib/brotli_decoder.hpp"

#include <array>

#include <brotli/decode.h>

namespace wrenmoor {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::array<unsigned char, 65536> buffer{};
  const unsigned char* next_in = compressed.data();
  size_t available_in = compressed.size();
  BrotliDecoderResult result;
  do {
    unsigned char* next_out = buffer.data();
    size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // available_out now holds the unused room, so the difference is what this round produced.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // A truncated stream ends the loop asking for more input and is refused here, partial output
  // included.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace wrenmoor
