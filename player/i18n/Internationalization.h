#pragma once

#include <velmor/Interfaces.h>
#include <velmor/Internationalization.h>

#include <memory>

// The text services of the build: over ICU where it is linked, otherwise a
// logged gap and null.
namespace i18n {

// Hands ICU the allocator's memory functions and its common data, then makes
// the internationalization manager. Call before anything else uses ICU.
std::unique_ptr<velmor::IInternationalizationManager> StartInternationalization(velmor::IAllocator* allocator);

std::unique_ptr<velmor::ITextTransformationManager> CreateTextTransformationManager();

} // namespace i18n
