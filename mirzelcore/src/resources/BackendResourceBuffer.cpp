/*
 * Exposes the resource command stream as a borrowed view, and empties it by resetting its counts.
 */
#include "resources/BackendResourceBuffer.h"

namespace mirzel {

BackendBufferView BackendResourceBuffer::View() const
{
    return BackendBufferView{m_Headers, m_Payload, m_HeaderCount, static_cast<uint32_t>(m_Length)};
}

void BackendResourceBuffer::Clear()
{
    m_HeaderCount = 0;
    m_Length = 0;
}

} // namespace mirzel
