// A build without the codec libraries (the Windows DLL): the VPX, Vorbis and
// MP3 factories make nothing and say so once each.
#include "SondrelTest.h"

#include <sondrel/Sondrel.h>

namespace sondrel::testing {
namespace {

class UnavailableCodecTest : public SondrelTest { };

TEST_F(UnavailableCodecTest, FactoriesMakeNothingAndLogOnce)
{
    const DecoderCreateInfo info{ 9, 2, 0 };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(CreateVPXDecoder(&info), nullptr);
        EXPECT_EQ(CreateVorbisDecoder(&info), nullptr);
        EXPECT_EQ(CreateMP3Decoder(nullptr), nullptr);
    }
    EXPECT_EQ(Host().Lines(), (std::vector<std::string>{ "VPX decoding is not supported on Windows yet",
                                                        "Vorbis decoding is not supported on Windows yet",
                                                        "MP3 decoding is not supported on Windows yet" }));
}

} // namespace
} // namespace sondrel::testing
