// Out-of-line special members of the exported reference-counted interfaces, so
// that their virtual tables live in the library.
#include <mirzel/Path.h>
#include <mirzel/RefCounted.h>

namespace mirzel {

IRefCounted::IRefCounted() = default;
IRefCounted::IRefCounted(const IRefCounted&) = default;
IRefCounted& IRefCounted::operator=(const IRefCounted&)
{
    return *this;
}
IRefCounted::~IRefCounted() = default;

Path::Path() = default;
Path::Path(const Path&) = default;
Path& Path::operator=(const Path&)
{
    return *this;
}
Path::~Path() = default;

PathCommandIterator::PathCommandIterator() = default;
PathCommandIterator::PathCommandIterator(const PathCommandIterator&) = default;
PathCommandIterator& PathCommandIterator::operator=(const PathCommandIterator&)
{
    return *this;
}
PathCommandIterator::~PathCommandIterator() = default;

} // namespace mirzel
