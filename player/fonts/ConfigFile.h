#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace app {
struct ApplicationSettings;
}

namespace velmor {
class IFileSystemReader;
class System;
} // namespace velmor

// The option words of "register-fonts" entries and the engine's values for
// them; a word in no table counts as 0 ("auto").
extern std::map<std::string, uint8_t> SdfModeTable;
extern std::map<std::string, uint8_t> FontStyleTable;
extern std::map<std::string, uint8_t> FontWeightTable;
void InitFontOptionTables();

// "Config.json": the resource root and the font files to register, read once
// after the application started. A section, entry or member that is missing
// or of the wrong type is skipped with a level-3 line naming it; the rest of
// the file still applies.
class ConfigFile {
public:
    explicit ConfigFile(velmor::IFileSystemReader* reader);

    // Reads and parses the file; false, with a level-3 line, when it is
    // missing, empty or not JSON.
    bool LoadConfigFile(const char* name);
    // "general-options"."tolq-root" becomes the resource handler's root.
    void ApplyGeneralOptions(const app::ApplicationSettings& settings);
    // Each "font-options"."register-fonts" entry, in file order: System::AddFont.
    void ApplyFontOptions(velmor::System* system);

private:
    velmor::IFileSystemReader* m_Reader;
    std::string m_Name;
    nlohmann::json m_Document;
};

void ReportConfigLoadFailure(const char* name);
