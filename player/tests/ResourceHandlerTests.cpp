#include "support/RecordingLogHandler.h"
#include "support/RecordingResponse.h"
#include "support/TempFolder.h"

#include "renderers/IRenderer.h"
#include "resources/PreloadedImageData.h"
#include "resources/ResourceHandler.h"
#include "resources/ResourcePaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using resources::ResourceHandler;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Served {
    int32_t Finished;
    std::string Body;
    RecordingResponse Response;
};

// Each test gets its own temporary folder and handler, so files written in one test never reach
// another.
class ResourceHandlerTest : public ::testing::Test {
protected:
    ResourceHandlerTest()
    {
        // The root must exist before SetRootPath, because later tests resolve links and real paths
        // against it.
        std::filesystem::create_directories(m_Folder.Path() / "root");
        m_Handler.SetRootPath((m_Folder.Path() / "root").string().c_str());
    }

    // Serve also checks that the handler finishes each request exactly once, whether it serves it
    // or refuses it.
    void Serve(RecordingResponse& response, const std::string& url, const std::string& range = {})
    {
        std::map<std::string, std::string> headers;
        // An empty range means no Range header at all, which selects the whole-file path rather
        // than the ranged one.
        if (!range.empty())
            headers["Range"] = range;
        TestResourceRequest request(url, headers);
        m_Handler.OnResourceRequest(&request, &response);
        EXPECT_EQ(response.Finishes, 1) << url;
    }

    TempFolder m_Folder;
    ResourceHandler m_Handler;
};

// A query or fragment is cut off. A last part with no dot gets "/index.html", so "Hello" becomes
// "Hello/index.html", but "d." is kept as a file. Backslashes become slashes, and leading slashes
// are dropped. An empty result means the URL is refused.
TEST(URLToResourcePathTest, MapsURLsToPathsUnderTheRoot)
{
    // "page#frag?x" gives "page/index.html": the '#' ends the path before the '?' is seen. "b..c"
    // is kept because it is not a ".." part on its own.
    const std::pair<const char*, const char*> cases[] = {
        {"tolq://", "index.html"},
        {"tolq:/", ""},
        {"abc", ""},
        {"tolq://uiresources/Hello/Hello.html?x=1#top", "uiresources/Hello/Hello.html"},
        {"tolq://uiresources/", "uiresources/index.html"},
        {"tolq://Hello", "Hello/index.html"},
        {"tolq://a%20b/c.html", "a b/c.html"},
        {"tolq://page#frag?x", "page/index.html"},
        {"tolq:///etc/passwd", "etc/passwd"},
        {"tolq://\\\\server\\share", "server/share"},
        {"tolq://a/b..c/d.", "a/b..c/d."},
        {"tolq://docs\\", "docs/index.html"},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(resources::URLToResourcePath(url), path) << url;
}

TEST(URLToResourcePathTest, RefusesPathsThatLeaveTheRoot)
{
    // Dots are refused whether they are plain or percent-encoded, and with either kind of
    // separator. Even "a/..", which would end at the root itself, is refused, as is an encoded
    // NUL.
    const char* refused[] = {
        "tolq://../secret.txt", "tolq://%2e%2e%2fsecret.txt", "tolq://..%2Fsecret.txt", "tolq://..%5csecret.txt",
        "tolq://a/../../secret.txt", "tolq://a/..", "tolq://x%00.html", "tolq:///../secret.txt", "tolq://%2E%2E/",
    };
    for (const char* url : refused)
        EXPECT_EQ(resources::URLToResourcePath(url), "") << url;
    // A drive-letter path is refused only on platforms where a colon has a special meaning in
    // paths.
    EXPECT_EQ(resources::URLToResourcePath("tolq://C:/x").empty(), resources::ColonIsSpecialInPaths());
}

TEST_F(ResourceHandlerTest, NothingOutsideTheRootIsRead)
{
    m_Folder.Write("secret.txt", "secret");
    m_Folder.Write("root/in/inside.txt", "inside");
    const std::string secret = (m_Folder.Path() / "secret.txt").generic_string();
    // Absolute paths, drive letters, UNC-style names and a NUL that would cut the path short are
    // all aimed at the file beside the root.
    const std::string urls[] = {
        "tolq://../secret.txt", "tolq://%2e%2e%2fsecret.txt", "tolq://..%5csecret.txt", "tolq://" + secret,
        "tolq:///" + secret,    "tolq://C:/secret.txt",       "tolq://\\\\server\\share\\secret.txt",
        "tolq://in/secret.txt%00", "tolq://in/inside.txt%00/../../secret.txt",
    };
    for (const std::string& url : urls) {
        // The same URL goes through both the whole-file path and the ranged path, and then through
        // the stream path. This way each route is checked on its own.
        for (const char* range : {"", "bytes=0-"}) {
            RecordingResponse response;
            Serve(response, url, range);
            EXPECT_EQ(response.Finished, 1) << url << " " << range;
            // SpaceCalls stays at zero here, as it does for the body-less 416 answers, so nothing
            // of the file reached the response.
            EXPECT_EQ(response.SpaceCalls, 0) << url << " " << range;
        }
        TestResourceRequest request(url);
        RecordingStreamResponse stream;
        m_Handler.OnResourceStreamRequest(&request, &stream);
        EXPECT_EQ(stream.Finished, 1) << url;
        EXPECT_EQ(stream.Reader, nullptr) << url;
    }
    // This is the control case. A plain file inside the root is still served, so the refusals
    // above aren't simply the handler refusing everything.
    RecordingResponse inside;
    Serve(inside, "tolq://in/inside.txt");
    EXPECT_EQ(inside.Finished, 0);
    EXPECT_EQ(inside.Body, "inside");
}

TEST_F(ResourceHandlerTest, LinksThatLeadOutAreRefused)
{
    m_Folder.Write("outside/secret.txt", "secret");
    std::error_code error;
    // Links can't always be created, for example on Windows without the right privilege. The
    // error_code overloads let the test skip instead of throwing.
    std::filesystem::create_directory_symlink(m_Folder.Path() / "outside", m_Folder.Path() / "root" / "out", error);
    if (!error)
        std::filesystem::create_symlink(m_Folder.Path() / "outside" / "secret.txt",
                                        m_Folder.Path() / "root" / "out.txt", error);
    if (error)
        GTEST_SKIP() << "no links here: " << error.message();
    m_Folder.Write("root/real/page.html", "page");
    // This link points inside the root. It is created without the error_code overload, since links
    // are known to work by this point.
    std::filesystem::create_directory_symlink(m_Folder.Path() / "root" / "real", m_Folder.Path() / "root" / "alias");

    for (const char* url : {"tolq://out/secret.txt", "tolq:///out.txt"}) {
        for (const char* range : {"", "bytes=0-"}) {
            RecordingResponse response;
            Serve(response, url, range);
            EXPECT_EQ(response.Finished, 1) << url;
            EXPECT_EQ(response.SpaceCalls, 0) << url;
        }
        TestResourceRequest request(url);
        RecordingStreamResponse stream;
        m_Handler.OnResourceStreamRequest(&request, &stream);
        EXPECT_EQ(stream.Finished, 1) << url;
    }
    // A link that stays inside the root is followed.
    RecordingResponse response;
    Serve(response, "tolq://alias/page.html");
    EXPECT_EQ(response.Body, "page");
}

#ifndef _WIN32
// Opening a pipe for reading waits for a writer: a page naming one, or a link
// to one outside the root, must not hang the engine thread.
TEST_F(ResourceHandlerTest, PipesAreRefusedWithoutWaiting)
{
    std::filesystem::create_directories(m_Folder.Path() / "outside");
    const std::filesystem::path inside = m_Folder.Path() / "root" / "pipe";
    const std::filesystem::path outside = m_Folder.Path() / "outside" / "pipe";
    // mkfifo makes named pipes, one inside the root and one outside it that is reached through a
    // link.
    ASSERT_EQ(::mkfifo(inside.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(outside.c_str(), 0600), 0);
    std::filesystem::create_symlink(outside, m_Folder.Path() / "root" / "out");

    for (const auto& [url, fifo] : {std::pair{"tolq:///pipe", inside}, std::pair{"tolq:///out", outside}}) {
        RecordingResponse response;
        // The lambda captures by reference, and before C++20 a structured binding can't be
        // captured, so the URL is first copied into a plain variable.
        const std::string target = url;
        auto served = std::async(std::launch::async, [&] { Serve(response, target); });
        // The destructor of a future from std::async blocks until its task ends. If the handler is
        // stuck in open, the test would hang at the next iteration unless the pipe is unblocked
        // first.
        if (served.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the stuck open return so that the test can end.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            served.wait();
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << url << " waited for a writer";
            continue;
        }
        EXPECT_EQ(response.Finished, 1) << url;
        EXPECT_EQ(response.SpaceCalls, 0) << url;
    }
}
#endif

TEST_F(ResourceHandlerTest, EmptyRootIsTheWorkingFolder)
{
    m_Folder.Write("secret.txt", "secret");
    m_Folder.Write("root/index.html", "home");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder is shared by the whole process. It is restored before any check, so later
    // tests and the removal of the temporary folder see the usual folder.
    std::filesystem::current_path(m_Folder.Path() / "root");
    m_Handler.SetRootPath("");
    RecordingResponse home;
    Serve(home, "tolq://");
    RecordingResponse up;
    // With an empty root, relative paths resolve against the working folder, and "../secret.txt"
    // would reach its parent. The test expects this to be refused.
    Serve(up, "tolq://../secret.txt");
    RecordingResponse absolute;
    Serve(absolute, "tolq://" + (m_Folder.Path() / "secret.txt").generic_string());
    std::filesystem::current_path(previous);

    EXPECT_EQ(home.Finished, 0);
    EXPECT_EQ(home.Body, "home");
    EXPECT_EQ(up.Finished, 1);
    EXPECT_EQ(absolute.Finished, 1);
    EXPECT_EQ(absolute.SpaceCalls, 0);
}

// A whole file leaves Status at 0 and adds no headers. Only range answers set a status.
TEST_F(ResourceHandlerTest, WholeFilesCarryNoStatusOrHeaders)
{
    const std::string bytes = PatternBytes(70000);
    m_Folder.Write("root/a b/c.html", bytes);
    m_Folder.Write("root/ui/empty.html", "");
    RecordingResponse served;
    Serve(served, "tolq://a%20b/c.html");
    EXPECT_EQ(served.Finished, 0);
    EXPECT_EQ(served.Body, bytes);
    EXPECT_EQ(served.Status, 0);
    EXPECT_TRUE(served.Headers.empty());

    // An empty file, a missing file, a folder and an unparsable URL all fail. "a%20b" maps to "a
    // b/index.html", which doesn't exist.
    for (const char* url : {"tolq://ui/empty.html", "tolq://ui/missing.html", "tolq://a%20b", "tolq:/"}) {
        RecordingResponse response;
        Serve(response, url);
        EXPECT_EQ(response.Finished, 1) << url;
    }
}

TEST_F(ResourceHandlerTest, RangesArePiecedAndCapped)
{
    // The file is 3 MiB, well past the 1048577-byte cap that ranges with an open or out-of-file
    // end are cut to.
    const std::string bytes = PatternBytes(3145728);
    m_Folder.Write("root/ui/big.bin", bytes);
    struct Case {
        const char* Range;
        uint64_t Start;
        uint64_t End;
    };
    // "bytes=100-" stops at 100 + 1048577 - 1 = 1048676. The end 5000000 lies past the file, so it
    // is capped at 1048576. The end 2999999 lies inside the file and is served whole.
    // "bytes=3145000-" reaches the last byte, 3145727. Only the first of several ranges is used.
    const Case cases[] = {
        {"bytes=100-", 100, 1048676},    {"bytes=0-99", 0, 99},          {"bytes=0-5000000", 0, 1048576},
        {"bytes=0-2999999", 0, 2999999}, {"bytes=3145000-", 3145000, 3145727}, {"bytes=7-7", 7, 7},
        {"bytes=0-0,5-9", 0, 0},
    };
    for (const Case& c : cases) {
        RecordingResponse response;
        Serve(response, "tolq://ui/big.bin", c.Range);
        // The range is inclusive, so for "bytes=7-7" the length is 7 - 7 + 1 = 1.
        const uint64_t length = c.End - c.Start + 1;
        EXPECT_EQ(response.Finished, 0) << c.Range;
        EXPECT_EQ(response.Status, 206) << c.Range;
        // Headers must come in this exact order. The total after the slash is always the file
        // size.
        EXPECT_EQ(response.Headers, (Headers{{"Accept-Ranges", "bytes"},
                                             {"Content-Range", "bytes " + std::to_string(c.Start) + "-" +
                                                                   std::to_string(c.End) + "/3145728"},
                                             {"Content-Length", std::to_string(length)}}))
            << c.Range;
        // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure doesn't print megabytes of
        // bytes.
        EXPECT_TRUE(response.Body == bytes.substr(c.Start, length)) << c.Range;
    }
}

TEST_F(ResourceHandlerTest, MalformedRangesWarnAndServeFromTheStart)
{
    const std::string bytes = PatternBytes(2000000);
    m_Folder.Write("root/ui/big.bin", bytes);
    // Both malformed ranges are logged as warnings. The file is still answered as if the range
    // were "bytes=0-".
    const std::pair<const char*, const char*> cases[] = {
        {"items=0-5", "Request has a 'Range' header but does not start with the 'bytes=' prefix!"},
        {"bytes=5", "Request has a 'Range' header but does not specify a valid byte range!"},
    };
    for (const auto& [range, warning] : cases) {
        RecordingLogHandler log;
        RecordingResponse response;
        Serve(response, "tolq://ui/big.bin", range);
        EXPECT_TRUE(log.Contains(velmor::Logging::Warning, warning)) << range;
        EXPECT_EQ(response.Status, 206);
        ASSERT_EQ(response.Headers.size(), 3u);
        // 0-1048576 is the same 1048577-byte cap that an open-ended range gets on this
        // 2000000-byte file.
        EXPECT_EQ(response.Headers[1].second, "bytes 0-1048576/2000000");
        EXPECT_TRUE(response.Body == bytes.substr(0, 1048577));
    }
}

TEST_F(ResourceHandlerTest, UnsatisfiableRangesAnswer416WithoutBody)
{
    m_Folder.Write("root/ui/f.bin", PatternBytes(1000));
    // The cases are a start at or past the size (1000), a start after the end, a suffix range, and
    // a start too big for 64 bits. All of them are refused the same way.
    for (const char* range : {"bytes=1000-", "bytes=5000-6000", "bytes=10-5", "bytes=-5", "bytes=99999999999999999999-"}) {
        RecordingResponse response;
        Serve(response, "tolq://ui/f.bin", range);
        EXPECT_EQ(response.Finished, 0) << range;
        EXPECT_EQ(response.Status, 416) << range;
        EXPECT_EQ(response.SpaceCalls, 0) << range;
        EXPECT_EQ(response.Headers, (Headers{{"Accept-Ranges", "bytes"},
                                             {"Content-Range", "bytes */1000"},
                                             {"Content-Length", "0"}}))
            << range;
    }
}

// A name ending in "_flipped" gets an Image-Origin header placed before any other header. It is
// added on both the whole and the ranged path, even when the file is missing.
TEST_F(ResourceHandlerTest, FlippedNamesGetTheImageOriginFirst)
{
    m_Folder.Write("root/ui/img_flipped.png", "png");
    for (const char* range : {"", "bytes=0-"}) {
        RecordingResponse present;
        Serve(present, "tolq://ui/img_flipped.png", range);
        ASSERT_FALSE(present.Headers.empty());
        EXPECT_EQ(present.Headers[0], (std::pair<std::string, std::string>{"Image-Origin", "BottomLeft"}));
        RecordingResponse missing;
        Serve(missing, "tolq://ui/none_flipped.png", range);
        EXPECT_EQ(missing.Finished, 1);
        EXPECT_EQ(missing.Headers, (Headers{{"Image-Origin", "BottomLeft"}}));
    }
}

// TestImage is a user image with fixed 64x32 sizes. It sets NonPremultiplied to 1 so the tests can
// see whether the handler overrides it.
struct TestImage final : resources::UserImageData {
    velmor::UserImageDescription& Describe(velmor::UserImageDescription& out) override
    {
        out.Width = 64;
        out.Height = 32;
        out.ContentWidth = 64;
        out.ContentHeight = 32;
        out.NonPremultiplied = 1;
        return out;
    }
    // This gives a non-null texture pointer, so tests can check that a region's description
    // carries a texture.
    ITexture* GetTexture() override { return reinterpret_cast<ITexture*>(this); }
};

TEST_F(ResourceHandlerTest, UserImagesAreAnsweredWithoutTheDisk)
{
    auto image = std::make_unique<TestImage>();
    image->ImageId = 5;
    // The handler takes ownership of the image and finds it by the name "logo" in any folder.
    m_Handler.AddUserImage("logo", std::move(image));
    struct Case {
        const char* URL;
        uint32_t Smooth;
        uint32_t NonPremultiplied;
        uint32_t Flipped;
    };
    // The sampling and alpha flags come from the folder part of the URL, not from Describe.
    // "ui/logo.png" gets NonPremultiplied 0, even though TestImage sets 1.
    const Case cases[] = {
        {"tolq://ui/logo.png", 1, 0, 0},
        {"tolq://ui_pixelated./logo.png", 0, 0, 0},
        {"tolq://x_nonpremultiplied./logo.png", 1, 1, 0},
        {"tolq://x_flipped/logo.png", 1, 0, 1},
    };
    for (const Case& c : cases) {
        RecordingResponse response;
        Serve(response, c.URL);
        EXPECT_EQ(response.Finished, 0) << c.URL;
        ASSERT_EQ(response.Images, 1) << c.URL;
        EXPECT_EQ(response.Image.Width, 64u);
        EXPECT_EQ(response.Image.SmoothSampling, c.Smooth) << c.URL;
        EXPECT_EQ(response.Image.NonPremultiplied, c.NonPremultiplied) << c.URL;
        EXPECT_EQ(response.Image.Flipped, c.Flipped) << c.URL;
    }
    // Each answered user image records its ImageId, and repeats are kept, so four requests give
    // four 5s until ClearUsedImageIds.
    EXPECT_EQ(m_Handler.UsedImageIds(), (std::vector<uint32_t>{5, 5, 5, 5}));
    m_Handler.ClearUsedImageIds();
    EXPECT_TRUE(m_Handler.UsedImageIds().empty());
}

TEST_F(ResourceHandlerTest, RegionsAndPreloadedReadersComeBeforeFiles)
{
    m_Handler.AddPreloadedImage("atlas_nonpremultiplied.png", std::make_unique<TestImage>());
    // The region covers x 4, y 8, width 16 and height 12 of the preloaded atlas. Its
    // NonPremultiplied 1 matches the "_nonpremultiplied" in the atlas name.
    m_Handler.AddImageRegion("ui/icon.png", {"atlas_nonpremultiplied.png", 4, 8, 16, 12});
    RecordingResponse region;
    Serve(region, "tolq://ui/icon.png");
    ASSERT_EQ(region.Images, 1);
    EXPECT_EQ(region.Image.ContentX, 4u);
    EXPECT_EQ(region.Image.ContentY, 8u);
    EXPECT_EQ(region.Image.ContentWidth, 16u);
    EXPECT_EQ(region.Image.ContentHeight, 12u);
    EXPECT_EQ(region.Image.NonPremultiplied, 1u);
    EXPECT_NE(region.Image.Texture, nullptr);

    const std::string file = m_Folder.Write("source.txt", "preloaded bytes").string();
    // Preloaded readers are looked up by the root path joined with the URL's path. The root
    // already ends in a separator, as RootGetsOneSeparator checks.
    const std::string key = m_Handler.RootPath() + "pre/page.html";
    m_Handler.AddPreloadedReader(key, resources::SyncStreamReader(file.c_str()));
    m_Handler.AddExtraInformation(key, "extra");
    RecordingResponse preloaded;
    Serve(preloaded, "tolq://pre/page.html");
    EXPECT_EQ(preloaded.Finished, 0);
    EXPECT_EQ(preloaded.Body, "preloaded bytes");
    EXPECT_EQ(preloaded.ExtraInfo, "extra");
}

// This stands in for a texture-name lookup and gives 7 for any texture.
uint32_t TextureNameSeven(ITexture*)
{
    return 7;
}

// This getter reports failure, so kind 0 gets no handles.
bool NoDirect3D11Objects(ITexture*, resources::D3D11TextureHandles&)
{
    return false;
}

// This getter fills in three recognisable pointer values, 1, 2 and 3, which the test then reads
// back through NativeHandle.
bool ThreeDirect3D11Objects(ITexture*, resources::D3D11TextureHandles& out)
{
    out.Texture = reinterpret_cast<void*>(uintptr_t{1});
    out.ShaderResourceView = reinterpret_cast<void*>(uintptr_t{2});
    out.RenderTargetView = reinterpret_cast<void*>(uintptr_t{3});
    return true;
}

// The texture is 40x20 with 3 mips and format 5, so that each field can be checked for being
// copied into the description.
std::unique_ptr<resources::PreloadedImageData> PreloadedImage()
{
    RendererTextureDesc desc;
    desc.Width = 40;
    desc.Height = 20;
    desc.MipCount = 3;
    desc.Format = 5;
    return std::make_unique<resources::PreloadedImageData>(std::make_unique<ITexture>(desc));
}

TEST(PreloadedImageDataTest, DescribesItsTextureAndOnlyKnownHandleKinds)
{
    auto image = PreloadedImage();
    velmor::UserImageDescription out;
    // The fields are preset to non-default values. The checks below then show that Describe
    // overwrites them and doesn't leave them as they were.
    out.Texture = &out;
    out.Flipped = 1;
    out.NonPremultiplied = 1;
    image->Describe(out);
    EXPECT_EQ(out.Width, 40u);
    EXPECT_EQ(out.Height, 20u);
    EXPECT_EQ(out.ContentWidth, 40u);
    EXPECT_EQ(out.ContentHeight, 20u);
    EXPECT_EQ(out.MipLevelCount, 3u);
    EXPECT_EQ(out.Format, 5u);
    EXPECT_EQ(out.Flipped, 0u);
    EXPECT_EQ(out.NonPremultiplied, 0u);
    EXPECT_EQ(out.SmoothSampling, 1u);
    EXPECT_EQ(out.Texture, nullptr);
    EXPECT_EQ(out.NativeHandle, nullptr);

    RecordingLogHandler log;
    // Kind 7 is not recognised, so no handle is set.
    EXPECT_FALSE(resources::SetPreloadedImageNativeHandle(*image, 7, &TextureNameSeven));
    // Kind 0 needs the Direct3D 11 renderer's objects of the texture.
    EXPECT_FALSE(resources::SetPreloadedImageNativeHandle(*image, 0, &TextureNameSeven));
    EXPECT_FALSE(resources::SetPreloadedImageNativeHandle(*image, 0, &TextureNameSeven, &NoDirect3D11Objects));
    EXPECT_EQ(out.NativeHandle, nullptr);
    ASSERT_TRUE(resources::SetPreloadedImageNativeHandle(*image, 0, &TextureNameSeven, &ThreeDirect3D11Objects));
    image->Describe(out);
    const auto* direct3D = static_cast<const resources::D3D11TextureHandles*>(out.NativeHandle);
    ASSERT_NE(direct3D, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(direct3D->Texture), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(direct3D->ShaderResourceView), 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(direct3D->RenderTargetView), 3u);
    EXPECT_TRUE(log.Lines().empty());
    // The Direct3D 11 handles are dropped so the next call can set the GL kind.
    image->D3D11Handles.reset();
    // Kind 2 stores only the name that the lookup gives, 7, with the reserved words at zero.
    ASSERT_TRUE(resources::SetPreloadedImageNativeHandle(*image, 2, &TextureNameSeven));
    image->Describe(out);
    ASSERT_NE(out.NativeHandle, nullptr);
    const auto* handles = static_cast<const resources::GLTextureHandles*>(out.NativeHandle);
    EXPECT_EQ(handles->Name, 7u);
    EXPECT_EQ(handles->Reserved[0] | handles->Reserved[1] | handles->Reserved[2], 0u);
}

TEST_F(ResourceHandlerTest, StreamRequestsHandOverAReader)
{
    m_Folder.Write("root/media/clip.bin", "clip bytes");
    m_Folder.Write("root/media/empty.bin", "");
    TestResourceRequest request("tolq://media/clip.bin");
    RecordingStreamResponse stream;
    m_Handler.OnResourceStreamRequest(&request, &stream);
    EXPECT_EQ(stream.Finished, 0);
    ASSERT_NE(stream.Reader, nullptr);
    // The reader's size matches "clip bytes", which is 10 bytes.
    EXPECT_EQ(stream.Reader->GetSize(), 10u);

    // An empty file, a missing file and a bad URL give no reader and finish the stream request.
    for (const char* url : {"tolq://media/empty.bin", "tolq://media/none.bin", "tolq:/"}) {
        TestResourceRequest missing(url);
        RecordingStreamResponse response;
        m_Handler.OnResourceStreamRequest(&missing, &response);
        EXPECT_EQ(response.Finished, 1) << url;
        EXPECT_EQ(response.Reader, nullptr) << url;
    }
}

TEST_F(ResourceHandlerTest, RootGetsOneSeparator)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"ui", "ui/"}, {"ui/", "ui/"}, {"ui\\", "ui\\"}, {nullptr, ""}};
    for (const auto& [root, stored] : cases) {
        m_Handler.SetRootPath(root);
        EXPECT_EQ(m_Handler.RootPath(), stored);
    }
}

} // namespace
