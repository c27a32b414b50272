/*
 * Writes each input, minus its selector byte, to a per-process temporary file and hands that path
 * to the chosen reader. Local storage is checked by serializing after one SetItem and comparing
 * with a second storage opened on the same path. Config loading applies its general and font
 * options only when the file loads. The font-atlas readers get a small image file next to the
 * description and share one engine System created on first use.
 */
#include "fonts/ConfigFile.h"
#include "fonts/FontAtlasReader.h"
#include "options/ApplicationSettings.h"
#include "resources/FileSystemReader.h"
#include "storage/JSONDataStorage.h"

#include <velmor/Library.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// The first byte picks the reader, the rest is the file it reads: 0 local
// storage, 1 Config.json, 2 to 4 a bitmap, colour bitmap or MSDF atlas
// description. Nothing may crash, throw or leak; a stored file must load
// again as it was written.
namespace {

std::filesystem::path WorkFolder()
{
    // The folder is named after the process id and created once, so processes fuzzing side by side
    // never share files.
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("player-json-fuzz-" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void WriteFile(const std::filesystem::path& path, const char* data, size_t size)
{
    // The trunc flag keeps bytes of a longer earlier input from trailing this one.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
}

velmor::System* EngineSystem()
{
    // The library and system are made once and kept for the run; a failed Initialize yields
    // nullptr, which the readers then receive.
    static velmor::System* system = [] {
        velmor::Library* library = velmor::Library::Initialize(velmor::LibraryParams{});
        return library ? library->CreateSystem(velmor::SystemSettings{}) : nullptr;
    }();
    return system;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::filesystem::path input = WorkFolder() / "input.json";
    WriteFile(input, reinterpret_cast<const char*>(data) + 1, size - 1);
    resources::FileSystemReader reader;
    switch (data[0] % 5) {
    case 0: {
        std::string written;
        {
            velmor::datastorage::JSONDataStorage storage(input.string());
            storage.SetItem("fuzz", "key", "value");
            written = storage.Serialize();
        }
        velmor::datastorage::JSONDataStorage again(input.string());
        if (again.Serialize() != written)
            std::abort();
        break;
    }
    case 1: {
        ConfigFile config(&reader);
        app::ApplicationSettings settings;
        if (config.LoadConfigFile(input.string().c_str())) {
            config.ApplyGeneralOptions(settings);
            config.ApplyFontOptions(EngineSystem());
        }
        break;
    }
    default: {
        const std::filesystem::path image = WorkFolder() / "atlas.png";
        WriteFile(image, "\x89PNG", 4);
        // Selectors 2 and 3 both read a bitmap atlas, and 3 passes true; for example, a first byte
        // of 8 gives 8 % 5 = 3.
        if (data[0] % 5 == 4)
            ReadMsdfFontAtlas(image.string().c_str(), input.string().c_str(), &reader, EngineSystem());
        else
            ReadBitmapFontAtlas(image.string().c_str(), input.string().c_str(), &reader, EngineSystem(),
                                data[0] % 5 == 3);
        break;
    }
    }
    return 0;
}
