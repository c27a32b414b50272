#pragma once

#include <mirzel/Export.h>

#include <cstdint>

namespace mirzel {

// Receives trace events while tracing is switched on. Begin and end of one
// operation carry the same event id, object id and mask.
class MIRZEL_API ITracer {
public:
    ITracer();
    ITracer(const ITracer&);
    ITracer& operator=(const ITracer&);

    virtual void BeginEvent(uint32_t eventId, uint32_t objectId, const void* payload, uint32_t mask) = 0;
    virtual void EndEvent(uint32_t eventId, uint32_t objectId, const void* payload, uint32_t mask) = 0;
    virtual void ReportValue(uint32_t valueId, uint32_t value) = 0;
    virtual ~ITracer();
};

// Kept by the library from start-up to shut-down; the library calls none of
// its operations.
class MIRZEL_API IProfileMarkersTracer {
public:
    IProfileMarkersTracer();
    IProfileMarkersTracer(const IProfileMarkersTracer&);
    IProfileMarkersTracer& operator=(const IProfileMarkersTracer&);

    virtual ~IProfileMarkersTracer();
    virtual void BeginMarker(const char* name) = 0;
    virtual void EndMarker() = 0;
    virtual void InstantMarker(const char* name) = 0;
    virtual void BeginFrame(uint64_t frameId) = 0;
    virtual void EndFrame(uint64_t frameId) = 0;
    virtual void SetThreadName(const char* name) = 0;
    virtual void CounterValue(const char* name, double value) = 0;
    virtual void BeginGpuMarker(const char* name) = 0;
    virtual void EndGpuMarker() = 0;
};

namespace Profile {

// Exported for hosts; the library holds none.
class MIRZEL_API IPerformanceHandler {
public:
    IPerformanceHandler();
    IPerformanceHandler(const IPerformanceHandler&);
    IPerformanceHandler& operator=(const IPerformanceHandler&);

    virtual ~IPerformanceHandler();
    virtual void WritePerformanceLog(const char* text, uint32_t length) = 0;
};

} // namespace Profile
} // namespace mirzel
