#include "path/PathBytes.h"

#include <cstring>
#include <utility>

namespace mirzel {

void PathBytes::Append(const void* bytes, uint32_t count)
{
    const uint32_t at = m_Bytes.Size();
    if (count == 0 || !m_Bytes.Resize(at + count))
        return;
    std::memcpy(m_Bytes.Data() + at, bytes, count);
}

bool PathBytes::Assign(const uint8_t* bytes, uint32_t count)
{
    pyq::dyn_array_vector<uint8_t, LibraryMemory> copy;
    if (count > 0) {
        if (!copy.Reallocate(count) || !copy.Resize(count))
            return false;
        std::memcpy(copy.Data(), bytes, count);
    }
    m_Bytes = std::move(copy);
    return true;
}

} // namespace mirzel
