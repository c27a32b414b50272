/*
 * Gathers a test's read-back frames. At Finish it either writes them as that test's fixture or
 * compares them with the fixture, allowing a difference of up to 2 in each channel. Start names
 * the fixture after the current gtest suite and test, and it must come before Keep, which ignores
 * frames until then. Finish acts once per Start.
 */
#include "support/RecordedReadBacks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace mirzel::testing {

// Recording happens only on builds that are neither Windows nor the D3D11 shading build, and only
// when the variable is exactly "1".
bool RecordingReadBacks()
{
    // Only llvmpipe's drawing is the reference.
#if !defined(MIRZEL_SHADING_ON_D3D11) && !defined(_WIN32)
    const char* record = std::getenv("MIRZEL_RECORD_LIBRARY_FRAMES");
    return record && std::strcmp(record, "1") == 0;
#else
    return false;
#endif
}

void RecordedReadBacks::Start()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    m_Name = std::string(test->test_suite_name()) + "." + test->name();
    // Slashes in parameterized test names are replaced so the whole name forms one file name.
    for (char& c : m_Name)
        if (c == '/')
            c = '-';
    m_Frames.clear();
    m_Started = true;
}

void RecordedReadBacks::Keep(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height)
{
    if (m_Started)
        m_Frames.push_back({width, height, pixels});
}

void RecordedReadBacks::Finish()
{
    if (!m_Started)
        return;
    m_Started = false;
    // The fixture directory comes from MIRZEL_READ_BACK_FIXTURES.
    const std::string path = std::string(MIRZEL_READ_BACK_FIXTURES) + "/" + m_Name + ".txt";
    if (RecordingReadBacks()) {
        EXPECT_TRUE(WriteFrameFixtures(path, m_Frames)) << path;
        return;
    }
    std::vector<FrameFixture> recorded;
    // If the fixture cannot be read, ASSERT ends Finish here and nothing is compared.
    ASSERT_TRUE(ReadFrameFixtures(path, recorded)) << m_Name << ": no recorded read-backs in " << path;
    // A test stopped early by a failure of its own has fewer read-backs.
    if (!::testing::Test::HasFatalFailure()) {
        EXPECT_EQ(m_Frames.size(), recorded.size()) << m_Name << ": read-backs";
    }
    // Only the frames present in both lists are compared.
    for (size_t k = 0; k < m_Frames.size() && k < recorded.size(); ++k) {
        const FrameFixture& got = m_Frames[k];
        const FrameFixture& want = recorded[k];
        if (got.Width != want.Width || got.Height != want.Height) {
            ADD_FAILURE() << m_Name << " read-back " << k << ": " << got.Width << " x " << got.Height << ", recorded "
                          << want.Width << " x " << want.Height;
            continue;
        }
        size_t differing = 0;
        for (size_t i = 0; i < got.Pixels.size(); ++i) {
            // A difference of up to 2 passes: 130 against 128 passes, 131 fails. The reported
            // pixel position comes from the byte index, as (i / 4) % width and (i / 4) / width.
            if (std::abs(int(got.Pixels[i]) - int(want.Pixels[i])) <= 2)
                continue;
            if (differing++ < 8)
                ADD_FAILURE() << m_Name << " read-back " << k << ": pixel (" << (i / 4) % got.Width << ", "
                              << (i / 4) / got.Width << ") channel " << i % 4 << ": got " << int(got.Pixels[i])
                              << ", OpenGL " << int(want.Pixels[i]);
        }
        EXPECT_EQ(differing, 0u) << m_Name << " read-back " << k << ": channels differing by more than 2/255";
    }
}

} // namespace mirzel::testing
