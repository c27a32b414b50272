#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// Functions of the host that a page's script can call by name. The host
// registers a handler per name through the view once the page is ready for
// bindings (IViewListener::OnReadyForBindings); the view owns the handler
// from then on and frees it at the next load or with the view.
namespace velmor {

// The arguments of one call from the page. A read of a missing argument or
// of another type sets the error, which stays set for the call.
class ArgumentReader {
public:
    virtual bool ReadBool(uint32_t index) = 0;
    // Valid until the call returns; "" on error.
    virtual const char* ReadString(uint32_t index) = 0;
    virtual bool HasError() = 0;
    // The handler is done with the call.
    virtual void Complete() = 0;

protected:
    ~ArgumentReader() = default;
};

class IEventHandler {
public:
    virtual ~IEventHandler() = default;
    virtual void Invoke(ArgumentReader& arguments) = 0;
    // The object the handler is bound to; null for a function object.
    virtual void* GetTarget() = 0;
    virtual void SetTarget(void* target) = 0;
};

// A handler bound to an object (Bound) or over a function object (Function).
class EventHandler final : public IEventHandler {
public:
    using BoundFunction = void (*)(void* target, ArgumentReader& arguments);

    static EventHandler* Bound(void* target, BoundFunction function) { return new EventHandler(target, function); }
    static EventHandler* Function(std::function<void(ArgumentReader&)> function)
    {
        return new EventHandler(std::move(function));
    }

    void Invoke(ArgumentReader& arguments) override
    {
        if (m_Bound)
            m_Bound(m_Target, arguments);
        else if (m_Function)
            m_Function(arguments);
    }
    void* GetTarget() override { return m_Bound ? m_Target : nullptr; }
    void SetTarget(void* target) override
    {
        if (m_Bound)
            m_Target = target;
    }

private:
    EventHandler(void* target, BoundFunction function) : m_Target(target), m_Bound(function) {}
    explicit EventHandler(std::function<void(ArgumentReader&)> function) : m_Function(std::move(function)) {}

    void* m_Target = nullptr;
    BoundFunction m_Bound = nullptr;
    std::function<void(ArgumentReader&)> m_Function;
};

} // namespace velmor
