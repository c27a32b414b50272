/*
 * Used where ICU is not linked: starting logs one warning, and both factories return null, so
 * callers must cope with a missing manager.
 */
#include "i18n/Internationalization.h"

#include "logging/LogOnce.h"

namespace i18n {

std::unique_ptr<velmor::IInternationalizationManager> StartInternationalization(velmor::IAllocator*)
{
    LogOnce(velmor::Logging::Warning, "Internationalization and ICU are not supported yet");
    return nullptr;
}

std::unique_ptr<velmor::ITextTransformationManager> CreateTextTransformationManager()
{
    return nullptr;
}

} // namespace i18n
