/*
 * Runs downloads against a local HTTP test server shared by the whole suite. A Recorder stands in
 * for the window and keeps each notification as a short text, in order. Parameterized cases check
 * how each response shape ends: finished with the exact bytes, or error. Other tests cover
 * progress reporting, the optional size limit, the Last-Modified veto, retry timing, stopping when
 * the window goes away, and authentication through a proxy. The header parsers and the download
 * thread table are also tested directly.
 */
#include "download/DownloadWorker.h"
#include "download/DownloadThreads.h"
#include "download/HttpResponse.h"

#include "LocalServers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

// The expected body: byte i is i mod 251, so byte 251 is 0 again. Received data is compared
// against this same function.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i % 251);
    return s;
}

// Records the notifications as short texts, in order.
class Recorder : public DownloadReceiver
{
public:
    // Atomic because the test thread clears it while the worker polls IsWindow from another
    // thread.
    std::atomic<bool> window{true};
    // Returned from CheckTime; 0 vetoes the download before StartDownload.
    int checkTimeAnswer = 1;
    std::string proxyUser;
    std::string proxyPassword;
    std::string lastModified;
    std::string data;
    bool zerosAfterData = false;

    bool IsWindow() override { return window; }
    void ProxyValidate(const std::string&, std::string& user, std::string& password) override
    {
        // Records the credentials the worker offers before replacing them with the test's. A first
        // ask with nothing known shows as proxy followed by a lone colon.
        add("proxy " + user + ":" + password);
        user = proxyUser;
        password = proxyPassword;
    }
    int CheckTime(const std::string&, const std::string& modified) override
    {
        lastModified = modified;
        add("check");
        return checkTimeAnswer;
    }
    void StartDownload(const std::string&) override { add("start"); }
    void Progress(const std::string&, int32_t done, int32_t total) override
    {
        add("progress " + std::to_string(done) + "/" + std::to_string(total));
    }
    void Finished(const std::string&, const char* bytes, int32_t size) override
    {
        data.assign(bytes, static_cast<size_t>(size));
        // Reads the 8 bytes after the reported size, so the worker's buffer must reach that far;
        // the tests require those bytes to be zero.
        zerosAfterData = std::string(bytes + size, 8) == std::string(8, '\0');
        add("finished " + std::to_string(size));
    }
    void Error(const std::string&) override { add("error"); }

    std::vector<std::string> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The events without the progress reports, joined by blanks.
    std::string outline()
    {
        std::string s;
        // Progress lines are left out, so an outline stays the same however many blocks the body
        // takes.
        for (const auto& e : events())
            if (e.rfind("progress", 0) != 0)
                s += (s.empty() ? "" : " ") + e;
        return s;
    }

private:
    // Guarded by the mutex because, in the threaded test, notifications arrive on the worker
    // thread while the test thread reads events.
    void add(const std::string& e)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class DownloadWorkerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Proxy variables are cleared before the server starts, so requests reach it directly; the
        // proxy tests set their own.
        ClearProxyEnvironment();
        s_served = new ServedFolder;
        s_root = s_served->root;
        s_server = s_served->server.get();
    }
    static void TearDownTestSuite() { delete s_served; }
    // The server is started once per suite, so each test first checks it is still running.
    void SetUp() override { ASSERT_TRUE(s_server->running()); }

    static inline ServedFolder* s_served = nullptr;
    static inline std::string s_root;
    static inline HttpTestServer* s_server = nullptr;
};

struct BodyCase
{
    const char* name;
    const char* path;
    const char* outline;
    size_t size; // bytes of the pattern delivered on success
};

class DownloadBodyTest : public DownloadWorkerTest, public testing::WithParamInterface<BodyCase>
{
};

TEST_P(DownloadBodyTest, EndsInFinishedOrError)
{
    const BodyCase& c = GetParam();
    Recorder r;
    RunDownload(s_server->url(c.path), r);
    EXPECT_EQ(r.outline(), c.outline);
    // Size 0 marks cases that end in error, which leave no body to compare.
    if (c.size) {
        EXPECT_EQ(r.data, pattern(c.size));
        EXPECT_TRUE(r.zerosAfterData);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Responses, DownloadBodyTest,
    testing::Values(BodyCase{"AnnouncedLength", "/len/10000", "check start finished 10000", 10000},
                    BodyCase{"Chunked", "/chunked/20000", "check start finished 20000", 20000},
                    BodyCase{"NoLengthUntilClose", "/close/9000", "check start finished 9000", 9000},
                    BodyCase{"LengthZeroWithNoBodyFails", "/cl/0/0", "check start error", 0},
                    BodyCase{"LengthZeroReadsUntilClose", "/cl/0/700", "check start finished 700", 700},
                    BodyCase{"LengthNotANumber", "/cl/abc/700", "check start finished 700", 700},
                    BodyCase{"LengthNegative", "/cl/-5/700", "check start finished 700", 700},
                    // A length too large to hold is refused, whatever the server then sends.
                    BodyCase{"LengthAbove32BitsIsRefused", "/cl/2147483648/700", "check start error", 0},
                    BodyCase{"LengthOf50GBIsRefused", "/cl/50000000000/100000", "check start error", 0},
                    BodyCase{"LengthPast64BitsIsRefused", "/cl/9223372036854775808/100000", "check start error", 0},
                    BodyCase{"OnlyAnnouncedBytesAreRead", "/cl/100/30000", "check start finished 100", 100},
                    BodyCase{"ServerClosesEarly", "/cl/10000/9000", "check start error", 0},
                    BodyCase{"Status404", "/status/404", "error", 0},
                    BodyCase{"StatusWithLeadingZero", "/status/0200", "error", 0},
                    BodyCase{"RedirectFollowed", "/redirect/len/300", "check start finished 300", 300}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadWorkerTest, ProgressPerFullBlockWithAnnouncedTotal)
{
    Recorder r;
    RunDownload(s_server->url("/len/10000"), r);
    // With 8192-byte blocks, 10000 bytes give one full-block report and a last report once the
    // remaining 1808 bytes arrive.
    EXPECT_EQ(r.events(), (std::vector<std::string>{"check", "start", "progress 8192/10000", "progress 10000/10000",
                                                    "finished 10000"}));
}

TEST_F(DownloadWorkerTest, ProgressStaysPerBlockWhenReadsBringMore)
{
    // Reads from the connection are larger than a block: each block still gets its own report.
    constexpr int32_t size = 300000;
    Recorder r;
    RunDownload(s_server->url("/len/" + std::to_string(size)), r);
    std::vector<std::string> expected{"check", "start"};
    // For 300000 bytes and 8192-byte blocks, this gives reports from 8192 up to 294912 (36 in
    // all), then one for 300000.
    for (int32_t done = kDownloadBlockSize; done < size; done += kDownloadBlockSize)
        expected.push_back("progress " + std::to_string(done) + "/" + std::to_string(size));
    expected.push_back("progress " + std::to_string(size) + "/" + std::to_string(size));
    expected.push_back("finished " + std::to_string(size));
    EXPECT_EQ(r.events(), expected);
    EXPECT_EQ(r.data, pattern(size));
}

TEST_F(DownloadWorkerTest, ProgressWithoutLengthCountsTheFileWithTotalZero)
{
    Recorder r;
    RunDownload(s_server->url("/chunked/30000"), r);
    int last = 0;
    for (const auto& e : r.events()) {
        if (e.rfind("progress ", 0) != 0)
            continue;
        // Skips the 9 characters of the progress prefix to read the count. Each count must grow,
        // and each total must be 0.
        const int done = std::atoi(e.c_str() + 9);
        EXPECT_GT(done, last);
        EXPECT_EQ(e.substr(e.find('/')), "/0");
        last = done;
    }
    EXPECT_EQ(last, 30000);
}

TEST_F(DownloadWorkerTest, BodyWithoutLengthStopsAtTheLimitWithAnError)
{
    // The third argument of RunDownload caps bodies that announce no usable length.
    constexpr int64_t limit = 1000000;
    // Read until close, chunked, and a non-numeric length all count as having no length.
    for (const char* path : {"/close/3000000", "/chunked/3000000", "/cl/abc/3000000"}) {
        SCOPED_TRACE(path);
        Recorder r;
        RunDownload(s_server->url(path), r, limit);
        EXPECT_EQ(r.outline(), "check start error");
        int last = 0;
        for (const auto& e : r.events())
            if (e.rfind("progress ", 0) == 0)
                last = std::atoi(e.c_str() + 9);
        EXPECT_LE(last, limit);
    }
    // Up to the limit, a body without length is taken whole.
    Recorder r;
    RunDownload(s_server->url("/close/900000"), r, limit);
    EXPECT_EQ(r.outline(), "check start finished 900000");
}

TEST_F(DownloadWorkerTest, CheckTimeSeesLastModifiedAndItsVetoStopsBeforeStart)
{
    std::ofstream(s_root + "/clip.bin") << "some bytes";
    Recorder r;
    RunDownload(s_server->url("/file/clip.bin"), r);
    EXPECT_EQ(r.outline(), "check start finished 10");
    // The date the test server sends as Last-Modified, handed to CheckTime as given.
    EXPECT_EQ(r.lastModified, "Wed, 21 Oct 2015 07:28:00 GMT");

    Recorder veto;
    veto.checkTimeAnswer = 0;
    RunDownload(s_server->url("/file/clip.bin"), veto);
    EXPECT_EQ(veto.outline(), "check error");
    EXPECT_EQ(Recorder().lastModified, "");
}

TEST_F(DownloadWorkerTest, UnreachableServerFailsAfterOneRetry)
{
    Recorder r;
    const auto start = std::chrono::steady_clock::now();
    // A free loopback port with nothing listening. The elapsed time of at least 900 ms shows the
    // worker waits before its single retry.
    RunDownload("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x", r);
    EXPECT_EQ(r.outline(), "error");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    Recorder bad;
    // An address that cannot be parsed fails with only an error notification.
    RunDownload("not an address", bad);
    EXPECT_EQ(bad.outline(), "error");
}

TEST_F(DownloadWorkerTest, WindowGoneMidTransferStopsWithoutFurtherNotifications)
{
    Recorder r;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] { RunDownload(s_server->url("/slow/1000000"), r); });
    // Waits for check and start, then lets the slow transfer run a while, so the window goes away
    // mid-transfer.
    while (r.events().size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.window = false;
    worker.join();
    // The worker must notice within 5 seconds and send neither finished nor error.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.outline(), "check start");
}

class DownloadProxyTest : public DownloadWorkerTest
{
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        // A proxy that demands user zem with password secret.
        m_proxy = std::make_unique<AuthProxy>(s_root, "zem", "secret");
        ASSERT_TRUE(m_proxy->running()) << "tinyproxy did not start";
        // Clearing both spellings of no_proxy stops a setting in the environment from letting
        // loopback requests skip the proxy.
        m_noProxy = std::make_unique<ScopedEnv>("no_proxy", nullptr);
        m_noProxyUpper = std::make_unique<ScopedEnv>("NO_PROXY", nullptr);
    }
    std::string proxyUrl(const std::string& credentials)
    {
        // The credentials argument is either empty or user:password@, placed before the host.
        return "http://" + credentials + "127.0.0.1:" + std::to_string(m_proxy->port());
    }

    std::unique_ptr<AuthProxy> m_proxy;
    std::unique_ptr<ScopedEnv> m_noProxy;
    std::unique_ptr<ScopedEnv> m_noProxyUpper;
};

TEST_F(DownloadProxyTest, CredentialsInTheProxyVariableAreUsed)
{
    // Credentials embedded in http_proxy are used without asking the window.
    ScopedEnv proxy("http_proxy", proxyUrl("zem:secret@").c_str());
    Recorder r;
    RunDownload(s_server->url("/len/5000"), r);
    EXPECT_EQ(r.outline(), "check start finished 5000");
}

TEST_F(DownloadProxyTest, WindowAnswersProxyValidateOnceAndTheRequestIsSentAgain)
{
    ScopedEnv proxy("http_proxy", proxyUrl("").c_str());
    Recorder right;
    right.proxyUser = "zem";
    right.proxyPassword = "secret";
    RunDownload(s_server->url("/len/5000"), right);
    // The first ask offers empty credentials, shown as proxy followed by a colon. With the right
    // answer the request is sent again and succeeds.
    EXPECT_EQ(right.outline(), "proxy : check start finished 5000");

    Recorder empty;
    RunDownload(s_server->url("/len/5000"), empty);
    // An empty or wrong answer ends in error after a single ask, without reaching CheckTime.
    EXPECT_EQ(empty.outline(), "proxy : error");

    Recorder wrong;
    wrong.proxyUser = "zem";
    wrong.proxyPassword = "guess";
    RunDownload(s_server->url("/len/5000"), wrong);
    EXPECT_EQ(wrong.outline(), "proxy : error");
}

TEST(HttpResponseTest, StatusTextIsTakenAsWritten)
{
    EXPECT_EQ(StatusCodeText("HTTP/1.1 200 OK\r\n"), "200");
    EXPECT_EQ(StatusCodeText("HTTP/1.1 0200 OK\r\n"), "0200");
    // A status line without a reason phrase still yields the code; a line with no code gives an
    // empty text.
    EXPECT_EQ(StatusCodeText("HTTP/2 407\r\n"), "407");
    EXPECT_EQ(StatusCodeText("HTTP/1.1"), "");
}

TEST(HttpResponseTest, ContentLengthIsKnownNotAnnouncedOrTooLarge)
{
    constexpr auto None = AnnouncedLength::None;
    constexpr auto Known = AnnouncedLength::Known;
    constexpr auto TooLarge = AnnouncedLength::TooLarge;
    // Leading blanks and a plus sign are accepted, and trailing junk is ignored. Zero, negative or
    // non-numeric text is None. Anything above INT32_MAX is TooLarge, with value 0.
    const std::tuple<const char*, AnnouncedLength::Kind, int32_t> cases[] = {
        {"10000", Known, 10000},
        {"  +42x", Known, 42},
        {"2147483647", Known, INT32_MAX},
        {"", None, 0},
        {"abc", None, 0},
        {"-5", None, 0},
        {"-99999999999", None, 0},
        {"0", None, 0},
        {"2147483648", TooLarge, 0},
        {"9223372036854775808", TooLarge, 0},
        {"99999999999999999999999999", TooLarge, 0},
    };
    for (const auto& [text, kind, value] : cases) {
        const AnnouncedLength l = ParseContentLength(text);
        EXPECT_EQ(l.kind, kind) << text;
        EXPECT_EQ(l.value, value) << text;
    }
}

TEST(HttpResponseTest, HeaderNamesMatchInAnyCase)
{
    std::string value;
    // The name matches in any case, and blanks around the value and the line ending are trimmed. A
    // longer name that only ends with the wanted one does not match.
    EXPECT_TRUE(HeaderValue("last-modified:  Wed, 21 Oct 2015 \r\n", "Last-Modified", &value));
    EXPECT_EQ(value, "Wed, 21 Oct 2015");
    EXPECT_FALSE(HeaderValue("X-Last-Modified: x\r\n", "Last-Modified", &value));
}

TEST(DownloadThreadTableTest, AddressInProgressStartsNothingAndEndedEntryIsReplaced)
{
    DownloadThreadTable table;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    auto work = [&] {
        ++runs;
        released.wait();
    };
    // An empty address starts nothing, and a second start for an address still running is refused.
    EXPECT_FALSE(table.Start("", kIdleThreadPriority, work));
    EXPECT_TRUE(table.Start("http://a/", kIdleThreadPriority, work));
    EXPECT_FALSE(table.Start("http://a/", kIdleThreadPriority, work));
    EXPECT_TRUE(table.Start("http://A/", kIdleThreadPriority, work)); // the comparison is case-sensitive
    EXPECT_EQ(table.size(), 2u);
    // Fulfilling the promise lets both waiting workers return.
    release.set_value();
    ASSERT_TRUE(WaitForBackgroundThreads(5000));
    EXPECT_EQ(runs, 2);

    // An entry whose thread has ended is replaced, so the table stays at 2 entries.
    EXPECT_TRUE(table.Start("http://a/", kIdleThreadPriority, [&] { ++runs; }));
    EXPECT_EQ(table.size(), 2u);
    ASSERT_TRUE(WaitForBackgroundThreads(5000));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(RunningBackgroundThreads(), 0);
}

} // namespace
