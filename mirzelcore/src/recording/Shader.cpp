#include "recording/Shader.h"

#include "memory/LibraryAllocation.h"

namespace mirzel {

Shader* Shader::Create(ShaderType type)
{
    return LibraryNew<Shader>(type);
}

void Shader::AddRef()
{
    m_ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

uint32_t Shader::Release()
{
    const uint32_t left = m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        LibraryDelete(this);
    return left;
}

} // namespace mirzel
