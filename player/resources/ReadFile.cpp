#include "resources/ReadFile.h"

// Ownership of the handle; opening, reading and closing are the platform's.
namespace resources {

ReadFile::~ReadFile()
{
    Close();
}

ReadFile::ReadFile(ReadFile&& other) noexcept
    : m_Handle(other.m_Handle)
    , m_Size(other.m_Size)
{
    other.m_Handle = InvalidHandle;
    other.m_Size = 0;
}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_Handle = other.m_Handle;
        m_Size = other.m_Size;
        other.m_Handle = InvalidHandle;
        other.m_Size = 0;
    }
    return *this;
}

} // namespace resources
