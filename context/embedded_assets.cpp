/*
 * Supplies the embedded front end: an asset table with one Brotli-compressed page at
 * "/index.html", paired with brotli_decode so the table can decompress it.
 */
#include "context/embedded_assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace vexa::generated {
extern const std::uint8_t placeholder_page_br[];
extern const std::size_t placeholder_page_br_size;
}  // namespace vexa::generated

namespace vexa {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

// Streams the input through one decoder into a 4096-byte buffer, appending each filled stretch,
// and loops while the decoder wants more output room. Truncated input, a decoder error, or success
// with input bytes left over all give nothing.
std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return std::nullopt;
    std::vector<uint8_t> out;
    const uint8_t* next_in = stored.data();
    size_t avail_in = stored.size();
    uint8_t buffer[4096];
    for (;;) {
        uint8_t* next_out = buffer;
        size_t avail_out = sizeof buffer;
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(
            state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Appends before looking at the result, so the final stretch is kept on success.
        out.insert(out.end(), buffer, next_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS)
            return avail_in == 0 ? std::optional(out) : std::nullopt;
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    }
}

shell::AssetTable embedded_assets() {
    const std::span<const uint8_t> page(generated::placeholder_page_br,
                                        generated::placeholder_page_br_size);
    return shell::AssetTable({{"/index.html", page}}, &brotli_decode);
}

}  // namespace vexa
