#pragma once

#include <mirzel/Export.h>

#include <cstdint>

namespace mirzel {

// Base of the library objects that the host and the library share by
// reference: paths and paint objects. Counts change atomically, so AddRef and
// Release may be called from any thread; the object is destroyed by the
// Release that drops the last reference, never by the caller.
class MIRZEL_API IRefCounted {
public:
    virtual void AddRef() = 0;
    // Returns the number of references left; 0 means the object is gone.
    virtual uint32_t Release() = 0;

protected:
    IRefCounted();
    IRefCounted(const IRefCounted&);
    IRefCounted& operator=(const IRefCounted&);
    virtual ~IRefCounted();
};

} // namespace mirzel
