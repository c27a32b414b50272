// Operator new and delete of libwebm's parser: its objects call these under
// renamed symbols (CodecsBuild.cmake), over the C heap until a program hands
// its own functions to webm_set_allocator, once, before its first parser.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

void* (*s_Malloc)(std::size_t) = std::malloc;
void (*s_Free)(void*) = std::free;

} // namespace

extern "C" {

void webm_set_allocator(void* (*malloc_fn)(std::size_t), void (*free_fn)(void*))
{
    s_Malloc = malloc_fn ? malloc_fn : std::malloc;
    s_Free = free_fn ? free_fn : std::free;
}

void* webm_hooked_new(std::size_t size)
{
    void* block = s_Malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* webm_hooked_new_nothrow(std::size_t size, const std::nothrow_t&) noexcept
{
    return s_Malloc(size ? size : 1);
}

void webm_hooked_delete(void* block) noexcept
{
    s_Free(block);
}

void webm_hooked_delete_sized(void* block, std::size_t) noexcept
{
    s_Free(block);
}

// The array forms: the same blocks.
void* webm_hooked_new_array(std::size_t size)
{
    return webm_hooked_new(size);
}

void* webm_hooked_new_array_nothrow(std::size_t size, const std::nothrow_t& tag) noexcept
{
    return webm_hooked_new_nothrow(size, tag);
}

void webm_hooked_delete_array(void* block) noexcept
{
    s_Free(block);
}

void webm_hooked_delete_array_sized(void* block, std::size_t) noexcept
{
    s_Free(block);
}
}
