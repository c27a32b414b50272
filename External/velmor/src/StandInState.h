/*
 * Declares State, the singleton shared by engine objects and the control functions. It has setters
 * and getters for behaviour, recorders that append to the journal and the settings stores, indexed
 * readers, and live-object counters. Records sit in deques and strings are held by Keep, so
 * pointers returned by the readers last until Reset.
 */
#pragma once

#include <velmor/StandIn.h>

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::standin {

// Process-wide configuration and records of the stand-in. Every member
// function takes the state's lock.
class State {
public:
    // The one instance, made on the first call. The constructor is private, so nothing else
    // creates one.
    static State& Get();

    void Reset();
    void SetVersion(std::string_view version);
    std::string Version();
    void SetFailure(Failure failure);
    bool Fails(Failure failure);
    void SetDelivery(FrameReadyDelivery delivery);
    FrameReadyDelivery Delivery();
    void SetJournal(bool enabled);
    void SetBlocksLeftAlive(uint32_t count);
    uint32_t BlocksLeftAlive();
    void SetCannedCaptures(bool enabled);
    bool CannedCaptures();
    void RecordWorkItem(WorkType type);
    size_t WorkItemCount();
    WorkItem WorkItemAt(size_t index);

    void Record(Operation op, uint32_t viewId = 0, uint32_t frameId = 0, double time = 0.0, int64_t value = 0,
                std::string_view text = {});
    void ProtocolError(std::string message);
    void Store(const LibraryParams& params);
    void Store(const SystemSettings& settings);
    void Store(const ViewSettings& settings);
    void Store(const FontAtlasDescription& description);
    size_t FontAtlasCount();
    const FontAtlasDescription* FontAtlasAt(size_t index);

    size_t CallCount();
    Call CallAt(size_t index);
    size_t LibraryParamsCount();
    const LibraryParams* LibraryParamsAt(size_t index);
    size_t SystemSettingsCount();
    const SystemSettings* SystemSettingsAt(size_t index);
    size_t ViewSettingsCount();
    const ViewSettings* ViewSettingsAt(size_t index);
    size_t ProtocolErrorCount();
    const char* ProtocolErrorAt(size_t index);

    // Live-object counters; `delta` is +1 on creation and -1 on release.
    void CountLibrary(int delta);
    void CountSystem(int delta);
    void CountView(int delta);
    void CountSystemRenderer(int delta);
    void CountViewRenderer(int delta);
    LiveObjects Live();

private:
    State() = default;
    // A copy that lives until Reset; "" is not copied. Caller holds m_Mutex.
    const char* Keep(std::string_view text);

    std::mutex m_Mutex;
    std::string m_Version = EngineVersion;
    // A single armed failure, which Fails compares against.
    Failure m_Failure = Failure::None;
    FrameReadyDelivery m_Delivery = FrameReadyDelivery::DuringAdvance;
    // Off by default: Record keeps nothing until SetJournal(true).
    bool m_Journal = false;
    uint32_t m_BlocksLeftAlive = 0;
    bool m_CannedCaptures = false;
    std::deque<WorkItem> m_WorkItems;
    // Deques: records and texts keep their addresses while more are added.
    std::deque<std::string> m_Texts;
    std::deque<Call> m_Calls;
    std::deque<LibraryParams> m_LibraryParams;
    std::deque<SystemSettings> m_SystemSettings;
    std::deque<ViewSettings> m_ViewSettings;
    // Description.Glyphs and Description.KerningPairs point into this struct's own vectors. A
    // copied KeptAtlas would still point into the original's vectors.
    struct KeptAtlas {
        FontAtlasDescription Description;
        std::vector<AtlasGlyph> Glyphs;
        std::vector<AtlasKerningPair> KerningPairs;
    };
    std::deque<KeptAtlas> m_FontAtlases;
    std::deque<std::string> m_ProtocolErrors;
    // Not cleared by Reset: the counters follow objects, not records.
    LiveObjects m_Live{};
};

} // namespace velmor::standin
