/*
 * Releases a COM pointer at most once and nulls it, so repeated calls do nothing.
 */
#pragma once

namespace dx11b {

template <typename Interface>
void SafeRelease(Interface*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace dx11b
