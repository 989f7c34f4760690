/*
 * Tests FetchVideoDownloadUrl against a local HTTP server whose pages are written once for the
 * whole suite: the marker line with LF endings, with CRLF endings, as a last line with no line
 * feed, and after a 4096-character line. The fetch helper fills a kDownloadUrlSize buffer with a
 * starting text, calls the function with a fixed host, and returns the return code and the buffer
 * joined into one string. That lets each check compare result and buffer together. SetUpTestSuite
 * must run before any test, because s_server is set there and SetUp only asserts that the server
 * is running.
 */
#include "download/FetchVideoDownloadUrl.h"

#include "LocalServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

class FetchTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ClearProxyEnvironment();
        // s_served is allocated once here and deleted in TearDownTestSuite; s_server only borrows
        // the server that s_served's own member holds.
        s_served = new ServedFolder;
        s_server = s_served->server.get();
        // Only video_id and t end up in the expected address; the "l" entry is skipped.
        const std::string marker = "var swfArgs = {\"video_id\": \"abc\", \"l\": 3, \"t\": \"xyz\"};";
        s_served->write("lf.html", "<html>\n" + marker + "\n</html>\n");
        s_served->write("crlf.html", "<html>\r\n" + marker + "\r\n</html>\r\n");
        // The marker ends the file with no line feed, and the tests expect this page to be
        // refused.
        s_served->write("last.html", "<html>\n" + marker);
        // A 4096-character line before the marker makes the page fail, even though the marker
        // itself is intact.
        s_served->write("long.html", std::string(4096, 'x') + "\n" + marker + "\n");
    }
    static void TearDownTestSuite() { delete s_served; }
    void SetUp() override { ASSERT_TRUE(s_server->running()); }

    // The buffer after a fetch that started from `held`.
    static std::string fetch(const std::string& address, const char* held = "")
    {
        // Zero-filling the buffer keeps it terminated; held must be shorter than kDownloadUrlSize
        // for strcpy to stay inside it.
        char buffer[kDownloadUrlSize] = {};
        std::strcpy(buffer, held);
        const int rc = FetchVideoDownloadUrl(address, buffer, "video.test:8080");
        return std::to_string(rc) + " " + buffer;
    }

    static inline ServedFolder* s_served = nullptr;
    static inline HttpTestServer* s_server = nullptr;
};

TEST_F(FetchTest, PageOverHttpGivesTheDownloadAddress)
{
    const std::string expected = "1 http://video.test:8080/get_video.php?video_id=abc&t=xyz";
    EXPECT_EQ(fetch(s_server->url("/file/lf.html")), expected);
    EXPECT_EQ(fetch(s_server->url("/file/crlf.html")), expected);
    // The /redirect/ route gives the same result, so a redirect is followed through to the page.
    EXPECT_EQ(fetch(s_server->url("/redirect/file/lf.html")), expected);
}

TEST_F(FetchTest, FailureLeavesTheBufferAsItWas)
{
    EXPECT_EQ(fetch(s_server->url("/file/last.html"), "kept"), "0 kept");
    EXPECT_EQ(fetch(s_server->url("/file/long.html"), "kept"), "0 kept");
    // The missing page still answers, but nothing is found in it, so the buffer stays empty.
    EXPECT_EQ(fetch(s_server->url("/file/missing.html")), "0 ");
    EXPECT_EQ(fetch("some plain words"), "0 ");
    // Typed without its scheme, the address is not completed: it fails.
    EXPECT_EQ(fetch(s_server->host() + "/file/lf.html"), "0 ");
    // FreeLoopbackPort gives a port nobody listens on, so the connection itself fails.
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/watch"), "0 ");
}

TEST_F(FetchTest, PageIsAskedForAsZemSession)
{
    EXPECT_EQ(fetch(s_server->url("/agent/Zem%20Session")),
              "1 http://video.test:8080/get_video.php?video_id=agent&t=ok");
}

TEST_F(FetchTest, AddressAppendsToWhatTheBufferHolds)
{
    // A held ">" stays in front of the address, showing the address is appended, not written over
    // the buffer.
    EXPECT_EQ(fetch(s_server->url("/file/lf.html"), ">"), "1 >http://video.test:8080/get_video.php?video_id=abc&t=xyz");
    // This leaves 19 characters of room, which is too few for the roughly 55-character address, so
    // the call returns 0 and the buffer keeps exactly what it held.
    const std::string nearlyFull(kDownloadUrlSize - 20, 'h');
    EXPECT_EQ(fetch(s_server->url("/file/lf.html"), nearlyFull.c_str()), "0 " + nearlyFull);
}

} // namespace
