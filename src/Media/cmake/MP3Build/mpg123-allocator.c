/* The C heap functions of libmpg123: its objects call these under renamed
   symbols (MP3Build.cmake), over the C heap until a program hands its own
   functions to mpg123_set_allocator, once, before its first handle. */
#include <stdlib.h>
#include <string.h>

static void *(*mpg123_malloc_fn)(size_t) = malloc;
static void *(*mpg123_realloc_fn)(void *, size_t) = realloc;
static void (*mpg123_free_fn)(void *) = free;

void mpg123_set_allocator(void *(*malloc_fn)(size_t), void *(*realloc_fn)(void *, size_t), void (*free_fn)(void *))
{
    mpg123_malloc_fn = malloc_fn ? malloc_fn : malloc;
    mpg123_realloc_fn = realloc_fn ? realloc_fn : realloc;
    mpg123_free_fn = free_fn ? free_fn : free;
}

void *mpg123_hooked_malloc(size_t size)
{
    return mpg123_malloc_fn(size);
}

void *mpg123_hooked_calloc(size_t count, size_t size)
{
    void *block;
    if (size && count > (size_t)-1 / size)
        return NULL;
    block = mpg123_malloc_fn(count * size);
    if (block)
        memset(block, 0, count * size);
    return block;
}

void *mpg123_hooked_realloc(void *block, size_t size)
{
    return mpg123_realloc_fn(block, size);
}

void mpg123_hooked_free(void *block)
{
    mpg123_free_fn(block);
}

char *mpg123_hooked_strdup(const char *text)
{
    size_t size = strlen(text) + 1;
    char *copy = mpg123_malloc_fn(size);
    if (copy)
        memcpy(copy, text, size);
    return copy;
}
