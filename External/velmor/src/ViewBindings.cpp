// The page's calls into the host: bindings registered per load, and the
// argument reader a call hands its handler.
#include "EngineObjects.h"
#include "StandInState.h"

namespace velmor::standin {

namespace {

// Reads a handler's arguments from an array the caller owns. A read past the end or of the wrong
// kind sets a lasting error flag and yields false or an empty string, so a handler can read
// everything first and then ask HasError once.
class ListArgumentReader final : public ArgumentReader {
public:
    // A null arguments pointer forces the count to 0, so every read then fails through At instead
    // of touching the array.
    ListArgumentReader(const std::string& name, const BindingArgument* arguments, uint32_t count)
        : m_Name(name), m_Arguments(arguments), m_Count(arguments ? count : 0)
    {
    }

    bool ReadBool(uint32_t index) override
    {
        const BindingArgument* argument = At(index, BindingArgument::Kind::Bool);
        return argument ? argument->Bool : false;
    }
    const char* ReadString(uint32_t index) override
    {
        const BindingArgument* argument = At(index, BindingArgument::Kind::String);
        // An argument of the String kind whose pointer is null also reads as an empty string, but
        // it leaves the error flag unset.
        return argument && argument->String ? argument->String : "";
    }
    bool HasError() override { return m_Error; }
    void Complete() override { State::Get().Record(Operation::ViewBindingCompleted, 0, 0, 0.0, 0, m_Name); }

private:
    const BindingArgument* At(uint32_t index, BindingArgument::Kind kind)
    {
        if (index >= m_Count || m_Arguments[index].Type != kind) {
            m_Error = true;
            return nullptr;
        }
        return &m_Arguments[index];
    }

    // Held by reference, not copied: InvokeBinding passes the map's key, and Complete journals it
    // as the completed binding's name.
    const std::string& m_Name;
    const BindingArgument* m_Arguments;
    uint32_t m_Count;
    bool m_Error = false;
};

} // namespace

// The call is journaled before it is checked, so rejected registrations still appear in the
// journal. A rejected handler is deleted. A second registration under the same name replaces the
// earlier handler, and reset deletes that one.
void ViewImpl::RegisterBinding(const char* name, IEventHandler* handler)
{
    State::Get().Record(Operation::ViewRegisterBinding, m_Id, 0, 0.0, 0, name ? name : "");
    if (!name || !handler) {
        State::Get().ProtocolError("View::RegisterBinding of view " + std::to_string(m_Id) + " without a name or handler");
        delete handler;
        return;
    }
    m_Bindings[name].reset(handler);
}

void ViewImpl::RegisterFunctionBinding(const char* name, IEventHandler* handler)
{
    // The fifth journal argument is 1 here and 0 in RegisterBinding. It is the only thing telling
    // the two kinds apart, since both go into the same map.
    State::Get().Record(Operation::ViewRegisterBinding, m_Id, 0, 0.0, 1, name ? name : "");
    if (!name || !handler) {
        State::Get().ProtocolError("View::RegisterFunctionBinding of view " + std::to_string(m_Id) +
                                   " without a name or handler");
        delete handler;
        return;
    }
    m_Bindings[name].reset(handler);
}

// Returns false when nothing is bound under the name, for example after LoadURL has emptied the
// map. Otherwise the handler runs before this returns, with a reader over the given arguments.
bool ViewImpl::InvokeBinding(const std::string& name, const BindingArgument* arguments, uint32_t count)
{
    const auto found = m_Bindings.find(name);
    if (found == m_Bindings.end())
        return false;
    ListArgumentReader reader(found->first, arguments, count);
    found->second->Invoke(reader);
    return true;
}

} // namespace velmor::standin
