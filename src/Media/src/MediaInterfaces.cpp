#include <sondrel/MediaInterfaces.h>

// Out of line so that the special members and the virtual tables are emitted
// here and exported: the engine derives from the callback interfaces.
namespace velmor::media {

#define SONDREL_DEFINE_INTERFACE_MEMBERS(Interface)                                                                    \
    Interface::Interface() = default;                                                                                  \
    Interface::Interface(const Interface&) = default;                                                                  \
    Interface& Interface::operator=(const Interface&)                                                                  \
    {                                                                                                                  \
        return *this;                                                                                                  \
    }                                                                                                                  \
    Interface::~Interface() = default;

SONDREL_DEFINE_INTERFACE_MEMBERS(IDecoderCallbacks)
SONDREL_DEFINE_INTERFACE_MEMBERS(IDecoder)
SONDREL_DEFINE_INTERFACE_MEMBERS(IDemuxer)
SONDREL_DEFINE_INTERFACE_MEMBERS(IDemuxerPlaybackCallbacks)
SONDREL_DEFINE_INTERFACE_MEMBERS(IDemuxerSeekCallbacks)

#undef SONDREL_DEFINE_INTERFACE_MEMBERS

} // namespace velmor::media
