/*
 * Turns statistic labels and optional values into text-draw commands, one line per labelled item,
 * stacked down the left of the command buffer in one fixed colour.
 */
#include "containers/NumberText.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <mirzel/CommandBuffer.h>

#include <cstring>
#include <string_view>

namespace mirzel {
namespace {

// A line of text in library memory: 32 bytes at first, then doubling.
class LineText {
public:
    LineText() = default;
    ~LineText() { LibraryFree(m_Data, 1); }
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;

    // Capacity doubles from 32 until the text fits, and the old bytes are copied over. Appending
    // 40 bytes to an empty line allocates 64. A failed allocation leaves the line unchanged. No
    // NUL is ever written; Length marks the end.
    bool Append(std::string_view text)
    {
        if (m_Length + text.size() > m_Capacity) {
            size_t capacity = m_Capacity ? m_Capacity : 32;
            while (capacity < m_Length + text.size())
                capacity *= 2;
            auto* grown = static_cast<char*>(LibraryAllocate(capacity, 1));
            if (!grown)
                return false;
            if (m_Length)
                std::memcpy(grown, m_Data, m_Length);
            LibraryFree(m_Data, 1);
            m_Data = grown;
            m_Capacity = capacity;
        }
        if (!text.empty())
            std::memcpy(m_Data + m_Length, text.data(), text.size());
        m_Length += text.size();
        return true;
    }

    const char* Data() const { return m_Data; }
    size_t Length() const { return m_Length; }

private:
    char* m_Data = nullptr;
    size_t m_Length = 0;
    size_t m_Capacity = 0;
};

} // namespace

// The last argument is ignored; a null buffer, or null items with a non-zero count, only logs an
// error.
void BuildStatsDrawCommands(StatPrintData* items, uint32_t count, CommandBuffer* buffer, uint32_t)
{
    if (!buffer || (!items && count != 0)) {
        Logging::LibraryLogger::LogError("BuildStatsDrawCommands needs a command buffer and its statistics!");
        return;
    }
    Paint style;
    style.PaintColor = Color{ 1.0f, 0.901f, 0.901f, 0.901f };
    float y = 20.0f;
    // Lines start at y = 20 and step down 12 per labelled item, so the third one sits at 44; an
    // unlabelled item does not move y.
    for (uint32_t i = 0; i < count; ++i) {
        const StatPrintData& item = items[i];
        if (!item.Label)
            continue;
        LineText line;
        bool built = line.Append(item.Label);
        // A value that is not there prints nothing rather than being read.
        if (built && item.PrintValue != 0 && item.Value) {
            char number[64];
            // The value is formatted with the item's precision and appended straight after the
            // label, with no separator.
            FormatGeneral(number, sizeof(number), double(*item.Value), item.Precision);
            built = line.Append(number);
        }
        // Running out of memory stops the whole list; lines already issued stay in the buffer.
        if (!built) {
            Logging::LibraryLogger::LogError("Unable to build a statistics line: out of memory!");
            return;
        }
        if (line.Length() != 0)
            buffer->DrawTextRun(line.Data(), static_cast<uint32_t>(line.Length()), Point3{ 10.0f, y, 0.0f }, nullptr,
                                style);
        y += 12.0f;
    }
}

} // namespace mirzel
