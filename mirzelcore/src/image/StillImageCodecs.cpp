/*
 * Routes an encoded image to one decoder. Identify tags a Source by checking signatures, and
 * ReadHeader and Decode then switch on that tag without checking again. PNG and JPEG go to their
 * own decoders, and anything stb recognises is tagged Stb along with its format. Binary PNM is
 * parsed by PnmFile first, so stb only decodes PNM with narrow samples. Decode refuses a file
 * whose size cannot hold what its header promises, before any decoder runs.
 */
#include "image/StillImageCodecs.h"

#include "image/JpegDecoder.h"
#include "image/PngDecoder.h"
#include "image/PnmFile.h"
#include "image/StbInputChecks.h"

namespace mirzel::StillImageCodecs {

Source Identify(const uint8_t* bytes, uint32_t size)
{
    Source source{bytes, size};
    // With no bytes the Source stays Codec::Unknown, so ReadHeader returns false and Decode
    // returns null.
    if (!bytes)
        return source;
    // PNG and JPEG signatures are tested first, so stb's detection runs only when both fail;
    // StbFormat is set only on that branch.
    if (PngDecoder::IsPng(bytes, size))
        source.Kind = Codec::Png;
    else if (JpegDecoder::IsJpeg(bytes, size))
        source.Kind = Codec::Jpeg;
    else if ((source.StbFormat = StbImage::Detect(bytes, int(size))) != StbImage::Format::None)
        source.Kind = Codec::Stb;
    return source;
}

bool ReadHeader(const Source& source, ImageDimensions& dimensions)
{
    switch (source.Kind) {
    case Codec::Png:
        return PngDecoder::ReadInfo(source.Bytes, source.Size, dimensions);
    case Codec::Jpeg:
        return JpegDecoder::ReadInfo(source.Bytes, source.Size, dimensions);
    case Codec::Stb:
        if (source.StbFormat == StbImage::Format::Pnm) {
            PnmFile::Header header;
            if (!PnmFile::ReadHeader(source.Bytes, source.Size, header))
                return false;
            dimensions = header.Dimensions;
            return true;
        }
        // The int cast relies on the precondition that size fits an int.
        return StbImage::ReadInfo(source.Bytes, int(source.Size), dimensions);
    case Codec::Unknown:
        break;
    }
    return false;
}

uint8_t* Decode(const Source& source, int channels, ImageDimensions& dimensions)
{
    switch (source.Kind) {
    case Codec::Png:
        return PngDecoder::Decode(source.Bytes, source.Size, channels, dimensions);
    case Codec::Jpeg:
        return JpegDecoder::Decode(source.Bytes, source.Size, channels, dimensions);
    case Codec::Stb:
        if (source.StbFormat == StbImage::Format::Pnm) {
            PnmFile::Header header;
            if (!PnmFile::ReadHeader(source.Bytes, source.Size, header) ||
                !PnmFile::HoldsAllSamples(header, source.Size))
                return nullptr;
            // Samples wider than a byte bypass stb: PnmFile decodes them, and the dimensions come
            // from the header already parsed.
            if (PnmFile::HasWideSamples(header)) {
                dimensions = header.Dimensions;
                return PnmFile::DecodeWide(source.Bytes, header, channels);
            }
        } else if (!StbInputChecks::HoldsPromisedData(source.StbFormat, source.Bytes, source.Size)) {
            return nullptr;
        }
        // Narrow-sample PNM reaches this call after its header and sample-count checks, and other
        // stb formats after HoldsPromisedData.
        return StbImage::Decode(source.StbFormat, source.Bytes, int(source.Size), channels, dimensions);
    case Codec::Unknown:
        break;
    }
    return nullptr;
}

} // namespace mirzel::StillImageCodecs
