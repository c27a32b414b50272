/*
 * Keeps each sub-layer composition record passed to UpdateSubLayer as a raw byte copy, together
 * with its own copy of the name string, so tests can read the records back later. Creation and
 * destruction calls are ignored. One mutex guards the list, so updates may arrive on another
 * thread while Updates() returns a snapshot copy.
 */
#pragma once

#include <mirzel/SubLayerCompositor.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace mirzel::testing {

// Keeps a byte copy of every composition record it is handed, with the name
// the record pointed at.
class RecordingCompositor final : public ISubLayerCompositor {
public:
    struct Update {
        // Holds the record as bytes. Only Name, not the pointer inside the copied record, owns the
        // text.
        uint8_t Bytes[sizeof(SubLayerCompositionInfo)];
        std::string Name;

        SubLayerCompositionInfo Info() const
        {
            SubLayerCompositionInfo info;
            std::memcpy(&info, Bytes, sizeof(info));
            return info;
        }
    };

    void UpdateSubLayer(const SubLayerCompositionInfo& info) override
    {
        std::lock_guard lock(m_Mutex);
        Update update;
        std::memcpy(update.Bytes, &info, sizeof(info));
        // A null name is stored as an empty string, so readers of Name never test for null.
        update.Name = info.Name ? info.Name : "";
        m_Updates.push_back(update);
    }
    void CreateSubLayer(int32_t, const char*) override {}
    void DestroySubLayer(int32_t, const char*) override {}

    std::vector<Update> Updates() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Updates;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<Update> m_Updates;
};

} // namespace mirzel::testing
