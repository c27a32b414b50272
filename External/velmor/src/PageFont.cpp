/*
 * Registers the page's font with the rendering library's font manager, reading the font through a
 * file reader that serves byte ranges when asked. FontFileReader::Open accepts only a file that
 * opens and has a positive size. RegisterPageFont passes the reader to CreateTypeface and closes
 * it itself only when the font manager or the reader is missing. Every failure is logged as a
 * warning and gives -1.
 */
#include "PageFont.h"

#include "EngineLog.h"
#include "FontManagerSlots.h"

#include <mirzel/EngineRenderingLibrary.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace velmor::standin {
namespace {

// A font file read on demand. The library may read from any thread and calls
// Close once when its typeface goes, which ends the reader.
class FontFileReader final : public mirzel::IStreamReader {
public:
    // Returns null when the file cannot be opened, the seek to its end fails, or it is empty. The
    // size is read as the end position.
    static FontFileReader* Open(const char* path)
    {
        std::FILE* file = std::fopen(path, "rb");
        if (!file)
            return nullptr;
        // Stays -1 when the seek fails, so the check below also catches that case and closes the
        // file.
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0)
            size = std::ftell(file);
        if (size <= 0) {
            std::fclose(file);
            return nullptr;
        }
        return new FontFileReader(file, size_t(size));
    }

    size_t GetSize() override { return m_Size; }

    // The lock keeps each seek and its read together: threads share one file position, and
    // interleaving would read the wrong bytes. A read past the end is cut short: size 100, offset
    // 90, 20 asked gives 10 bytes.
    size_t Read(size_t offset, void* destination, size_t size) override
    {
        const std::lock_guard lock(m_Mutex);
        if (!m_File || offset >= m_Size || std::fseek(m_File, long(offset), SEEK_SET) != 0)
            return 0;
        return std::fread(destination, 1, size, m_File);
    }

    // The constructor and destructor are private, so every reader comes from new in Open, and this
    // delete matches it.
    void Close() override { delete this; }

private:
    FontFileReader(std::FILE* file, size_t size)
        : m_File(file)
        , m_Size(size)
    {
    }
    ~FontFileReader() override { std::fclose(m_File); }

    std::mutex m_Mutex;
    std::FILE* m_File;
    size_t m_Size;
};

} // namespace

int32_t RegisterPageFont(mirzel::IRenderingLibrary& library, const EngineLog& log)
{
    // An empty path skips opening and goes straight to the warning.
    const char* path = VELMOR_PAGE_FONT_FILE;
    // The library passed in must really be an IEngineRenderingLibrary for this downcast to hold.
    mirzel::FontManager* fonts = static_cast<mirzel::IEngineRenderingLibrary&>(library).GetFontManager();
    FontFileReader* reader = *path ? FontFileReader::Open(path) : nullptr;
    if (!fonts || !reader) {
        // A reader opened without a font manager is closed here, so its file is not left open.
        if (reader)
            reader->Close();
        log.Write(Logging::Warning, std::string("The page's font cannot be read, the page draws no text: ") + path);
        return -1;
    }
    // Distance fields from the library's size threshold on, bitmaps below.
    const int32_t id = fonts->CreateTypeface(reader, {2, 0});
    if (id < 0)
        log.Write(Logging::Warning, std::string("The page's font was refused, the page draws no text: ") + path);
    return id;
}

} // namespace velmor::standin
