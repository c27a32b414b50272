/*
 * Starts ICU in builds that link it: the allocator's memory functions are installed first, then
 * the linked data is registered. A failure at either step is only printed, so the manager is
 * returned either way.
 */
#include "i18n/Internationalization.h"

#include "i18n/InternationalizationManagerApp.h"
#include "i18n/TextTransformationManager.h"
#include "memory/IcuMemoryFunctions.h"

#include <unicode/uclean.h>
#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <cstdio>

extern "C" const char U_ICUDATA_ENTRY_POINT[];

namespace i18n {

std::unique_ptr<velmor::IInternationalizationManager> StartInternationalization(velmor::IAllocator* allocator)
{
    auto manager = std::make_unique<InternationalizationManagerApp>();
    UErrorCode status = U_ZERO_ERROR;
    // This must run before ICU allocates anything. The allocator pointer is the context that ICU
    // hands back to each of the three functions.
    u_setMemoryFunctions(allocator, allocator::IcuAllocate, allocator::IcuReallocate, allocator::IcuFree, &status);
    if (U_FAILURE(status)) {
        std::printf("Failed to set memory functions (status: %s).", u_errorName(status));
        std::fflush(stdout);
    }
    // The data is linked in already; ICU answers that with a warning.
    status = U_ZERO_ERROR;
    udata_setCommonData(U_ICUDATA_ENTRY_POINT, &status);
    if (U_FAILURE(status)) {
        std::printf("Failed to load resource data (status: %s).", u_errorName(status));
        std::fflush(stdout);
    }
    // The manager's destructor calls u_cleanup, so it must outlive every other ICU user.
    return manager;
}

std::unique_ptr<velmor::ITextTransformationManager> CreateTextTransformationManager()
{
    return std::make_unique<TextTransformationManager>();
}

} // namespace i18n
