/*
 * Builds without the rendering library leave every image empty, and the first construction logs a
 * single warning.
 */
#include "resources/DecodedImage.h"

#include "logging/Log.h"
#include "logging/LogOnce.h"

namespace resources {

DecodedImage::DecodedImage(const std::vector<uint8_t>& /*encoded*/)
{
    LogOnce(velmor::Logging::Warning, "Decoding images without the rendering library is not supported yet");
}

DecodedImage::~DecodedImage() = default;

} // namespace resources
