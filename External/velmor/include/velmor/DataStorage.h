#pragma once

#include <cstddef>
#include <cstdint>

// Pages' local storage, kept by the host.
namespace velmor {

// One read of a stored key or value; valid during the call that receives it.
class IDataStorageRequest {
public:
    enum Kind : int32_t {
        KeyByIndex = 0,
        ValueByKey = 1,
    };
    virtual ~IDataStorageRequest() = default;
    virtual int32_t GetKind() = 0;
    virtual const char* GetStorageName() = 0;
    virtual const char* GetKey() = 0;
    virtual uint32_t GetIndex() = 0;
};

class IDataStorageResponse {
public:
    virtual ~IDataStorageResponse() = default;
    // A buffer of `size` bytes for the answer, which carries no terminating zero.
    virtual void* GetSpace(size_t size) = 0;
    virtual void Finish(bool failed) = 0;
};

// The engine calls it from one thread at a time.
class IDataStorageHandler {
public:
    virtual ~IDataStorageHandler() = default;
    virtual void OnReadRequest(IDataStorageRequest* request, IDataStorageResponse* response) = 0;
    virtual bool SetItem(const char* storage, const char* key, const char* value) = 0;
    virtual void RemoveItem(const char* storage, const char* key) = 0;
    virtual void Clear(const char* storage) = 0;
    virtual uint32_t GetLength(const char* storage) = 0;
};

} // namespace velmor
