/*
 * Tests the desktop-facing helpers: clock formatting, folder creation and removal, hyperlink error
 * texts, browser command lines, and the actions that go through a replaceable SystemBackend. The
 * Actions fixture installs a RecordingBackend that writes each request into a Log the fixture
 * owns. It also points both app folders at a temporary folder, and clears the backend again in
 * TearDown.
 */
#include "TempFolder.h"

#include "app/AppFolder.h"
#include "app/SystemActions.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Records what the program asks of the desktop; nothing really opens or powers off.
struct RecordingBackend final : SystemBackend
{
    // Kept in the fixture rather than in the backend, so the test can still read it after
    // SetSystemBackend has taken ownership of the backend.
    struct Log
    {
        std::vector<std::string> opened;
        std::vector<std::vector<std::string>> started;
        int powerOffs = 0;
        int inhibits = 0;
        std::vector<unsigned> released;
    };
    Log* log;
    // Settings the tests change to reach the fallback paths: a failing openUrl, the default
    // browser's Exec line, and the value startDetached reports.
    bool openSucceeds = true;
    std::string browserExec;
    int startResult = 0;

    explicit RecordingBackend(Log* l) : log(l) {}
    bool openUrl(const std::string& url) override
    {
        log->opened.push_back(url);
        return openSucceeds;
    }
    std::string defaultBrowserExec() override { return browserExec; }
    int startDetached(const std::vector<std::string>& argv) override
    {
        log->started.push_back(argv);
        return startResult;
    }
    bool powerOff() override
    {
        ++log->powerOffs;
        return true;
    }
    // Cookies start above 40: the first call raises inhibits to 1 and returns 41, which is the
    // cookie the guard test expects to see released.
    unsigned inhibitScreenSaver() override { return static_cast<unsigned>(++log->inhibits) + 40; }
    void releaseScreenSaver(unsigned cookie) override { log->released.push_back(cookie); }
};

class Actions : public ::testing::Test
{
protected:
    RecordingBackend::Log log;
    // Borrowed pointer to the backend that SetSystemBackend now owns, kept so tests can change its
    // settings.
    RecordingBackend* backend = nullptr;
    TempFolder dir;
    void SetUp() override
    {
        auto b = std::make_unique<RecordingBackend>(&log);
        backend = b.get();
        SetSystemBackend(std::move(b));
        SetAppFolders(dir.path, dir.path);
    }
    // Clears the backend before the fixture's log, which the backend points into, is destroyed.
    void TearDown() override { SetSystemBackend(nullptr); }
};

} // namespace

TEST(FormatHms, WholeSecondsAsClockTime)
{
    EXPECT_EQ(FormatHms(0), "00:00:00");
    EXPECT_EQ(FormatHms(59), "00:00:59");
    EXPECT_EQ(FormatHms(3600), "01:00:00");
    EXPECT_EQ(FormatHms(3661), "01:01:01");
    // Hours are not wrapped: 360000 seconds prints as 100 hours.
    EXPECT_EQ(FormatHms(360000), "100:00:00");
    EXPECT_FALSE(FormatHms(5, nullptr));
}

TEST(MakeFolderPath, CreatesMissingParentsAndReportsOnlyANewLastFolder)
{
    TempFolder dir;
    // A trailing slash is accepted. The result is 1 only when the last folder was newly made;
    // missing parents are created along the way.
    EXPECT_EQ(MakeFolderPath(dir.file("New/Sub/")), 1);
    EXPECT_TRUE(fs::is_directory(dir.file("New/Sub")));
    EXPECT_EQ(MakeFolderPath(dir.file("New/Sub")), 0) << "existing folder";
    EXPECT_EQ(MakeFolderPath(dir.file("Top")), 1);
    EXPECT_EQ(MakeFolderPath(""), 0);
    EXPECT_EQ(MakeFolderPath("/"), 0);
    dir.write("plain", "x");
    EXPECT_EQ(MakeFolderPath(dir.file("plain/under")), 0) << "a file in the way";
}

TEST(DeleteFolderTree, RemovesTheTreeButNeverFollowsALinkOutOfIt)
{
    TempFolder dir;
    fs::create_directories(dir.file("YT/a/b"));
    dir.write("YT/a/b/f.flv", "x");
    dir.write("YT/top.flv", "y");
    fs::create_directories(dir.file("outside"));
    dir.write("outside/precious.txt", "keep");
    // A link inside the tree that points outside it. Removing the tree must delete the link, not
    // the folder it leads to.
    fs::create_directory_symlink(dir.file("outside"), dir.file("YT/link"));
    EXPECT_TRUE(DeleteFolderTree(dir.file("YT")));
    EXPECT_FALSE(fs::exists(dir.file("YT")));
    EXPECT_EQ(dir.read("outside/precious.txt"), "keep");
    EXPECT_FALSE(DeleteFolderTree(dir.file("YT"))) << "missing folder";
    EXPECT_FALSE(DeleteFolderTree(dir.file("outside/precious.txt"))) << "not a folder";
}

TEST(HyperlinkError, MessagesCarryThePrefixAndTheCodeText)
{
    // The sharing-violation text ends with a blank. A code without its own text shows as Unknown
    // Error with the number.
    EXPECT_EQ(HyperlinkErrorText(26), "Unable to open hyperlink:\n\nA sharing violation occurred. ");
    EXPECT_EQ(HyperlinkErrorText(4), "Unable to open hyperlink:\n\nUnknown Error (4) occurred.");
    EXPECT_EQ(HyperlinkErrorText(31),
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
    EXPECT_EQ(HyperlinkErrorText(0), "Unable to open hyperlink:\n\nThe operating system is out\nof memory or resources.");
}

TEST(BrowserCommand, CutAtThePlaceholderThenAppendTheAddress)
{
    using V = std::vector<std::string>;
    // Exec lines split on blanks, except inside quotes. Each percent code is dropped wherever it
    // sits, and the address is appended as one last argument, blanks included.
    EXPECT_EQ(BrowserCommandFromExec("/usr/bin/firefox --new-window \"%u\"", "http://a/b"),
              (V{"/usr/bin/firefox", "--new-window", "http://a/b"}));
    EXPECT_EQ(BrowserCommandFromExec("chromium %U", "file:///x y.html"), (V{"chromium", "file:///x y.html"}));
    EXPECT_EQ(BrowserCommandFromExec("\"/opt/My Browser/run\" -x", "u"), (V{"/opt/My Browser/run", "-x", "u"}));
    EXPECT_EQ(BrowserCommandFromExec("browser %i --flag", "u"), (V{"browser", "--flag", "u"}));
    EXPECT_TRUE(BrowserCommandFromExec("", "u").empty());
}

TEST_F(Actions, OpenInBrowserFallsBackToTheDefaultBrowserEntry)
{
    // Success is reported as a value above 32. When openUrl succeeds, no browser process is
    // started.
    EXPECT_GT(OpenInBrowser("http://example.org/"), 32);
    EXPECT_TRUE(log.started.empty());

    backend->openSucceeds = false;
    backend->browserExec = "/usr/bin/web-browser --private \"%u\"";
    EXPECT_GT(OpenInBrowser("http://example.org/"), 32);
    ASSERT_EQ(log.started.size(), 1u);
    EXPECT_EQ(log.started[0], (std::vector<std::string>{"/usr/bin/web-browser", "--private", "http://example.org/"}));

    // A failed start reports startDetached's own value. With no default browser entry the result
    // is 31, which HyperlinkErrorText turns into the no-associated-application message.
    backend->startResult = 2;
    EXPECT_EQ(OpenInBrowser("http://example.org/"), 2);
    backend->browserExec.clear();
    EXPECT_EQ(OpenInBrowser("http://example.org/"), 31);
}

TEST_F(Actions, DesktopActionsGoThroughTheBackend)
{
    OpenFolder("/videos/out/");
    OpenWebPage(FaqPageAddress());
    ShowHelp();
    EXPECT_TRUE(ShutdownComputer());
    ASSERT_EQ(log.opened.size(), 3u);
    EXPECT_EQ(log.opened[0], "/videos/out/");
    EXPECT_EQ(log.opened[1], "file://" + dir.path + "faq.html");
    EXPECT_EQ(log.opened[2], "file://" + dir.path + "help.html");
    EXPECT_EQ(log.powerOffs, 1);
    EXPECT_TRUE(SupportPageAddress().ends_with("/support.html"));
    EXPECT_TRUE(ToolsPageAddress().ends_with("/tools.html"));
    EXPECT_NE(SupportEmail().find('@'), std::string::npos);
}

TEST_F(Actions, ScreenSaverGuardIsReleasedExactlyOnce)
{
    {
        CDisableScreenSave guard;
        EXPECT_EQ(log.inhibits, 1);
        EXPECT_TRUE(log.released.empty());
    }
    // One inhibit and one release, of the cookie 41 the backend handed out.
    EXPECT_EQ(log.released, std::vector<unsigned>{41});
}

TEST(ShippedPages, EveryVendorPageAndTheHelpAreInTheProgramFolder)
{
    for (const char* page : {"help.html", "index.html", "faq.html", "tools.html", "support.html", "corona.smf"}) {
        // The page name is appended directly, so ZEM_TEST_BIN_DIR must end in a separator. Each
        // file must be over 200 bytes.
        std::string path = std::string(ZEM_TEST_BIN_DIR) + page;
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_GT(fs::file_size(path), 200u) << path;
    }
}
