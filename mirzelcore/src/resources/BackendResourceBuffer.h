#pragma once

#include <mirzel/BackendTypes.h>

#include <cstdint>

namespace mirzel {

// A stream of resource commands (create, destroy, upload) for the back end's
// ExecuteResourceCommands. The command writers arrive with the backend
// command stream; until then the stream stays empty.
class BackendResourceBuffer {
public:
    BackendResourceBuffer() = default;
    BackendResourceBuffer(const BackendResourceBuffer&) = delete;
    BackendResourceBuffer& operator=(const BackendResourceBuffer&) = delete;

    // Borrowed view, valid until the buffer changes.
    BackendBufferView View() const;
    uint32_t CommandCount() const { return m_HeaderCount; }
    void Clear();

private:
    const uint64_t* m_Headers = nullptr;
    const uint8_t* m_Payload = nullptr;
    uint32_t m_HeaderCount = 0;
    uint64_t m_Length = 0;
};

} // namespace mirzel
