#include "StandInState.h"

#include <thread>

namespace velmor::standin {
namespace {

void Adjust(uint32_t& counter, int delta)
{
    // Goes through int64_t so a negative delta applies before the sum is cut back to 32 bits: 3
    // with -1 gives 2, and 0 with -1 gives 4294967295.
    counter = static_cast<uint32_t>(static_cast<int64_t>(counter) + delta);
}

} // namespace

State& State::Get()
{
    // A function-local static, built on first use; the language runs that first construction once
    // even under concurrent calls.
    static State state;
    return state;
}

void State::Reset()
{
    std::lock_guard lock(m_Mutex);
    // Restores the same defaults as the member initializers. m_Live is left untouched, so objects
    // created before the reset stay counted.
    m_Version = EngineVersion;
    m_Failure = Failure::None;
    m_Delivery = FrameReadyDelivery::DuringAdvance;
    m_Journal = false;
    m_BlocksLeftAlive = 0;
    m_CannedCaptures = false;
    m_WorkItems.clear();
    m_Calls.clear();
    m_LibraryParams.clear();
    m_SystemSettings.clear();
    m_ViewSettings.clear();
    m_FontAtlases.clear();
    m_ProtocolErrors.clear();
    // Cleared together with the records that point into it. Any pointer handed out earlier by the
    // accessors is invalid after this.
    m_Texts.clear();
}

void State::SetVersion(std::string_view version)
{
    std::lock_guard lock(m_Mutex);
    m_Version = version;
}

std::string State::Version()
{
    std::lock_guard lock(m_Mutex);
    return m_Version;
}

void State::SetFailure(Failure failure)
{
    std::lock_guard lock(m_Mutex);
    m_Failure = failure;
}

bool State::Fails(Failure failure)
{
    std::lock_guard lock(m_Mutex);
    // An exact match: only the one armed failure fires, and it keeps firing on every check until
    // it is replaced.
    return m_Failure == failure;
}

void State::SetDelivery(FrameReadyDelivery delivery)
{
    std::lock_guard lock(m_Mutex);
    m_Delivery = delivery;
}

FrameReadyDelivery State::Delivery()
{
    std::lock_guard lock(m_Mutex);
    return m_Delivery;
}

void State::SetJournal(bool enabled)
{
    std::lock_guard lock(m_Mutex);
    m_Journal = enabled;
}

void State::SetBlocksLeftAlive(uint32_t count)
{
    std::lock_guard lock(m_Mutex);
    m_BlocksLeftAlive = count;
}

void State::SetCannedCaptures(bool enabled)
{
    std::lock_guard lock(m_Mutex);
    m_CannedCaptures = enabled;
}

bool State::CannedCaptures()
{
    std::lock_guard lock(m_Mutex);
    return m_CannedCaptures;
}

uint32_t State::BlocksLeftAlive()
{
    std::lock_guard lock(m_Mutex);
    return m_BlocksLeftAlive;
}

void State::RecordWorkItem(WorkType type)
{
    std::lock_guard lock(m_Mutex);
    m_WorkItems.push_back({type, std::this_thread::get_id()});
}

size_t State::WorkItemCount()
{
    std::lock_guard lock(m_Mutex);
    return m_WorkItems.size();
}

WorkItem State::WorkItemAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    // An out-of-range index gives a default-constructed WorkItem instead of an error.
    return index < m_WorkItems.size() ? m_WorkItems[index] : WorkItem{};
}

const char* State::Keep(std::string_view text)
{
    // Empty text returns a string literal and stores nothing. Growth at the end of a deque never
    // moves existing strings, so the c_str pointers stay good.
    return text.empty() ? "" : m_Texts.emplace_back(text).c_str();
}

void State::Record(Operation op, uint32_t viewId, uint32_t frameId, double time, int64_t value, std::string_view text)
{
    std::lock_guard lock(m_Mutex);
    // With the journal off, a call costs only the lock and nothing is kept.
    if (m_Journal)
        m_Calls.push_back(Call{op, viewId, frameId, time, value, Keep(text)});
}

void State::ProtocolError(std::string message)
{
    std::lock_guard lock(m_Mutex);
    m_ProtocolErrors.push_back(std::move(message));
}

void State::Store(const LibraryParams& params)
{
    std::lock_guard lock(m_Mutex);
    LibraryParams& copy = m_LibraryParams.emplace_back(params);
    // The copy still points at the caller's strings until these lines repoint it at kept copies. A
    // non-null empty string comes back as the literal "", and null stays null.
    copy.LibraryPath = params.LibraryPath ? Keep(params.LibraryPath) : nullptr;
    copy.DefaultFont = params.DefaultFont ? Keep(params.DefaultFont) : nullptr;
    copy.ExtraArguments = params.ExtraArguments ? Keep(params.ExtraArguments) : nullptr;
}

void State::Store(const SystemSettings& settings)
{
    std::lock_guard lock(m_Mutex);
    m_SystemSettings.push_back(settings);
}

void State::Store(const FontAtlasDescription& description)
{
    std::lock_guard lock(m_Mutex);
    KeptAtlas& kept = m_FontAtlases.emplace_back();
    kept.Description = description;
    // Glyph and kerning arrays are copied using the counts in the description. The copy's pointers
    // are then aimed at these vectors, which stay put because the deque does not move its elements
    // when it grows at the end.
    if (description.Glyphs)
        kept.Glyphs.assign(description.Glyphs, description.Glyphs + description.GlyphCount);
    if (description.KerningPairs)
        kept.KerningPairs.assign(description.KerningPairs, description.KerningPairs + description.KerningPairCount);
    kept.Description.Glyphs = kept.Glyphs.data();
    kept.Description.KerningPairs = kept.KerningPairs.data();
    // A null type name is kept as "", so the kept description never holds null here.
    kept.Description.TypeName = Keep(description.TypeName ? description.TypeName : "");
}

size_t State::FontAtlasCount()
{
    std::lock_guard lock(m_Mutex);
    return m_FontAtlases.size();
}

const FontAtlasDescription* State::FontAtlasAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    return index < m_FontAtlases.size() ? &m_FontAtlases[index].Description : nullptr;
}

void State::Store(const ViewSettings& settings)
{
    std::lock_guard lock(m_Mutex);
    ViewSettings& copy = m_ViewSettings.emplace_back(settings);
    copy.ExtraArguments = settings.ExtraArguments ? Keep(settings.ExtraArguments) : nullptr;
}

size_t State::CallCount()
{
    std::lock_guard lock(m_Mutex);
    return m_Calls.size();
}

Call State::CallAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    // An out-of-range index yields a zeroed LibraryInitialize call that looks like a real one, so
    // check CallCount first.
    return index < m_Calls.size() ? m_Calls[index] : Call{Operation::LibraryInitialize, 0, 0, 0.0, 0, ""};
}

size_t State::LibraryParamsCount()
{
    std::lock_guard lock(m_Mutex);
    return m_LibraryParams.size();
}

const LibraryParams* State::LibraryParamsAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    return index < m_LibraryParams.size() ? &m_LibraryParams[index] : nullptr;
}

size_t State::SystemSettingsCount()
{
    std::lock_guard lock(m_Mutex);
    return m_SystemSettings.size();
}

const SystemSettings* State::SystemSettingsAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    return index < m_SystemSettings.size() ? &m_SystemSettings[index] : nullptr;
}

size_t State::ViewSettingsCount()
{
    std::lock_guard lock(m_Mutex);
    return m_ViewSettings.size();
}

const ViewSettings* State::ViewSettingsAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    return index < m_ViewSettings.size() ? &m_ViewSettings[index] : nullptr;
}

size_t State::ProtocolErrorCount()
{
    std::lock_guard lock(m_Mutex);
    return m_ProtocolErrors.size();
}

const char* State::ProtocolErrorAt(size_t index)
{
    std::lock_guard lock(m_Mutex);
    // Null marks an out-of-range index. Otherwise the string lives until Reset.
    return index < m_ProtocolErrors.size() ? m_ProtocolErrors[index].c_str() : nullptr;
}

void State::CountLibrary(int delta)
{
    std::lock_guard lock(m_Mutex);
    Adjust(m_Live.Libraries, delta);
}

void State::CountSystem(int delta)
{
    std::lock_guard lock(m_Mutex);
    Adjust(m_Live.Systems, delta);
}

void State::CountView(int delta)
{
    std::lock_guard lock(m_Mutex);
    Adjust(m_Live.Views, delta);
}

void State::CountSystemRenderer(int delta)
{
    std::lock_guard lock(m_Mutex);
    Adjust(m_Live.SystemRenderers, delta);
}

void State::CountViewRenderer(int delta)
{
    std::lock_guard lock(m_Mutex);
    Adjust(m_Live.ViewRenderers, delta);
}

LiveObjects State::Live()
{
    std::lock_guard lock(m_Mutex);
    // Returned by value: a snapshot of all five counters taken together under the lock.
    return m_Live;
}

} // namespace velmor::standin
