/*
 * Reads a JSON config file through a file-system reader and applies two of its sections: the
 * resource handler's root path and the fonts to register with the engine's System. Font option
 * words become numbers through three global tables that are filled during static initialization,
 * and an unknown word maps to 0. LoadConfigFile must run first, because the Apply calls read the
 * document it keeps and skip any missing or mistyped part.
 */
#include "fonts/ConfigFile.h"

#include "fonts/JsonFile.h"
#include "logging/Log.h"
#include "options/ApplicationSettings.h"
#include "resources/ResourceHandler.h"

#include <velmor/Library.h>

std::map<std::string, uint8_t> SdfModeTable;
std::map<std::string, uint8_t> FontStyleTable;
std::map<std::string, uint8_t> FontWeightTable;

void InitFontOptionTables()
{
    SdfModeTable = {{"auto", 0}, {"off", 1}, {"on", 2}};
    FontStyleTable = {{"auto", 0}, {"normal", 1}, {"italic", 2}, {"oblique", 3}};
    // 4 and 5 are not used: "normal" is 6.
    FontWeightTable = {{"auto", 0},   {"thin", 1},      {"extra-light", 2}, {"light", 3},
                       {"normal", 6}, {"medium", 7},    {"semi-bold", 8},   {"bold", 9},
                       {"extra-bold", 10}, {"black", 11}};
}

namespace {

// Fills the tables while this file's globals are initialized; InitFontOptionTables can also be
// called again to reset them.
[[maybe_unused]] const bool g_FontOptionTablesReady = (InitFontOptionTables(), true);

uint8_t Lookup(const std::map<std::string, uint8_t>& table, const std::string& word)
{
    const auto found = table.find(word);
    // A missing or misspelt word yields 0, which is the "auto" value in every table.
    return found == table.end() ? 0 : found->second;
}

} // namespace

void ReportConfigLoadFailure(const char* name)
{
    LogWarning("Unable to load your ", name, " file!");
}

ConfigFile::ConfigFile(velmor::IFileSystemReader* reader)
    : m_Reader(reader)
{
}

bool ConfigFile::LoadConfigFile(const char* name)
{
    m_Name = name ? name : "";
    // Cleared first, so a failed load leaves the Apply calls no document from an earlier call.
    m_Document = nlohmann::json();
    nlohmann::json document;
    // A discarded value from the parse counts as a failure, the same as a missing reader or a
    // failed read.
    if (!m_Reader || !fonts::ReadJsonFile(*m_Reader, m_Name.c_str(), document) || document.is_discarded()) {
        ReportConfigLoadFailure(m_Name.c_str());
        return false;
    }
    m_Document = std::move(document);
    return true;
}

void ConfigFile::ApplyGeneralOptions(const app::ApplicationSettings& settings)
{
    fonts::JsonChecker check(m_Name);
    const nlohmann::json* general = check.Object(m_Document, "general-options", "");
    std::string root;
    // An empty root is ignored just like a missing one, and SetRootPath is then not called.
    if (!general || !check.String(*general, "tolq-root", "\"general-options\"", root) || root.empty())
        return;
    // Only a resources::ResourceHandler has SetRootPath; any other handler, or a null one, gets a
    // warning instead.
    auto* handler = dynamic_cast<resources::ResourceHandler*>(settings.ResourceHandler);
    if (!handler) {
        LogWarning("Invalid Resource Handler retrieved!");
        return;
    }
    handler->SetRootPath(root.c_str());
}

void ConfigFile::ApplyFontOptions(velmor::System* system)
{
    fonts::JsonChecker check(m_Name);
    const nlohmann::json* options = check.Object(m_Document, "font-options", "");
    const nlohmann::json* entries = options ? check.Array(*options, "register-fonts", "\"font-options\"") : nullptr;
    if (!entries || !system)
        return;
    for (size_t i = 0; i < entries->size(); ++i) {
        // The location used in check messages: entry 2 gives "font-options"."register-fonts"[2].
        const std::string where = "\"font-options\".\"register-fonts\"[" + std::to_string(i) + "]";
        const nlohmann::json& entry = (*entries)[i];
        std::string family, path, sdf, style, weight;
        // All five members are required, and an entry that lacks any of them, or has a non-string
        // one, is skipped for the next.
        if (!check.String(entry, "family", where, family) || !check.String(entry, "path", where, path) ||
            !check.String(entry, "sdf", where, sdf) || !check.String(entry, "style", where, style) ||
            !check.String(entry, "weight", where, weight))
            continue;
        // Style "italic" and weight "bold" give 2 and 9, and an sdf of "on" passes 2 to AddFont.
        const velmor::FontDescription description{family.c_str(), Lookup(FontStyleTable, style),
                                                  Lookup(FontWeightTable, weight)};
        system->AddFont(path.c_str(), &description, Lookup(SdfModeTable, sdf));
    }
}
