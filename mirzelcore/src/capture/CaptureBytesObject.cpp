/*
 * Creates and deletes the capture through the library allocator, and Publish exposes the block's
 * current bytes.
 */
#include "capture/CaptureBytesObject.h"

#include "memory/LibraryAllocation.h"

namespace mirzel {

CaptureBytesObject* CaptureBytesObject::Create()
{
    return LibraryNew<CaptureBytesObject>();
}

void CaptureBytesObject::Release()
{
    LibraryDelete(this);
}

void CaptureBytesObject::Publish()
{
    Data = m_Block.Data();
    Size = m_Block.Size();
}

} // namespace mirzel
