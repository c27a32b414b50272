#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mirzel {

// The allocation interface of all back-end code.
class IBackendAllocator {
public:
    virtual ~IBackendAllocator() = default;
    virtual void* Allocate(uint64_t size) = 0;
    virtual void Deallocate(void* memory) = 0;
    virtual void* AlignedAllocate(uint64_t alignment, uint64_t size) = 0;
    virtual void AlignedDeallocate(void* memory) = 0;
};

// The C run time's heap. One static instance serves as the process default.
class StandardBackendAllocator final : public IBackendAllocator {
public:
    void* Allocate(uint64_t size) override;
    void Deallocate(void* memory) override;
    void* AlignedAllocate(uint64_t alignment, uint64_t size) override;
    void AlignedDeallocate(void* memory) override;
};

// Installs the process-wide back-end allocator; null restores the static
// StandardBackendAllocator. Written only while no back end is in use (back-end
// construction and destruction on the render thread).
void SetBackendAllocator(IBackendAllocator* allocator);
IBackendAllocator& GetBackendAllocator();

void* BackendAllocate(uint64_t size);
void BackendDeallocate(void* memory);

// Standard-container adapter over the process-wide back-end allocator. Every
// back-end container uses it, so the allocator must stay installed for the
// lifetime of the containers (BaseBackendAllocatorSetter sees to that).
template <typename T> class BackendStlAllocator {
public:
    using value_type = T;
    BackendStlAllocator() = default;
    template <typename U> BackendStlAllocator(const BackendStlAllocator<U>&) noexcept { }
    T* allocate(size_t count)
    {
        void* memory = BackendAllocate(uint64_t(count) * sizeof(T));
        if (!memory)
            std::abort(); // containers have no other way to fail without exceptions
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t) noexcept { BackendDeallocate(memory); }
    template <typename U> bool operator==(const BackendStlAllocator<U>&) const noexcept { return true; }
};

template <typename T> using BackendVector = std::vector<T, BackendStlAllocator<T>>;

} // namespace mirzel
