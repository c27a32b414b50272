#include "FrontEndFiles.h"
#include "TCPServerImplBSDAPI.h"

#include <velmor/TCPServer.h>

#include <type_traits>

// The plug-in's only exported symbols, by plain C names.
#if defined(_WIN32)
#define HARBEX_EXPORT extern "C" __declspec(dllexport)
#else
#define HARBEX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

HARBEX_EXPORT velmor::server::TCPServer* CreateTCPServer(velmor::server::IServerHandler* handler, int port)
{
    return harbex::TCPServerImplBSDAPI::Create(handler, port, harbex::ServerOptions{});
}

HARBEX_EXPORT bool GetResourceData(const char* name, const void** data, size_t* size)
{
    return harbex::FindFile(harbex::frontend::kFiles, harbex::frontend::kFileCount, name, data, size);
}

// The engine resolves these by name into these types.
static_assert(std::is_same_v<decltype(&CreateTCPServer), velmor::server::CreateTCPServerFunction>);
static_assert(std::is_same_v<decltype(&GetResourceData), velmor::server::GetResourceDataFunction>);
