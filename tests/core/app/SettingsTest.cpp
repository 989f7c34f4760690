/*
 * Tests for reading and writing option.ini and the trace file zem.dbg, first in a temporary
 * program folder and then in a per-user data folder when that program folder cannot be written.
 * The Settings fixture points both folders at one temporary folder. load() runs LoadSettings and
 * copies out the settings. selection() copies out the profile selection, so tests call load()
 * first. The free tests check the helpers beneath: UserDirsFolder, WithTrailingSlash, IniFile
 * parsing and placing keys, and a trace that is emptied on open and shared by threads.
 */
#include "TempFolder.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/IniFile.h"
#include "app/Trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder as both the program folder and the data folder.
class Settings : public ::testing::Test
{
protected:
    TempFolder dir;
    void SetUp() override { SetAppFolders(dir.path, dir.path); }
    // Loading opens zem.dbg, which leaves two files in the folder in
    // FreshFileGetsTheKeysInWritingOrder. Closing it here stops one test's trace from being left
    // open into the next.
    void TearDown() override { TraceClose(); }

    AppSettings load()
    {
        LoadSettings();
        AppSettings s;
        GetSettings(&s);
        return s;
    }
    ProfileSelection selection()
    {
        ProfileSelection s;
        GetSelection(&s);
        return s;
    }
};

} // namespace

// Defaults with no option.ini: the destination is the program folder, script input and opening the
// folder are on, shutdown is off. Reading must not create the file.
TEST_F(Settings, FreshInstallationStartsOnPalDvdOpeningTheFolderButNeverPoweringOff)
{
    AppSettings s = load();
    EXPECT_EQ(s.productName, "Zem Video Converter");
    EXPECT_EQ(s.productVersion, "1.0.0");
    EXPECT_EQ(s.destFolder, dir.path);
    EXPECT_EQ(s.useScriptInput, 1);
    EXPECT_EQ(s.openFolderWhenDone, 1);
    EXPECT_EQ(s.shutdownWhenDone, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("option.ini"))) << "reading must not create the file";

    dir.write("option.ini", "[Options]\nAutoShutDown=1\n");
    EXPECT_EQ(load().shutdownWhenDone, 1) << "a stored choice is kept";
}

TEST_F(Settings, WithoutStoredSelectionTheProfileIsTheRowTheCombosShow)
{
    // What both front ends do at start-up: rebuild the profile from the loaded selection.
    auto rebuilt = [this] {
        // Each call loads again, so a file written between calls is picked up.
        load();
        ProfileState state;
        state.selection = selection();
        ApplyStartupSelection(state);
        return state.currentProfile;
    };
    // Format 4, row 0 matches the fresh selection, which writes OutFMT=4 and Profile=0 in
    // FreshFileGetsTheKeysInWritingOrder.
    const OutputProfile& palDvd = OutputFormats()[4].rows[0];
    EXPECT_EQ(rebuilt(), palDvd) << "no option.ini";
    dir.write("option.ini", "[Options]\nDIR=/videos/\n[Video]\nName=Zem\nVer=2\n");
    EXPECT_EQ(rebuilt(), palDvd) << "an option.ini without selection keys";
    EXPECT_EQ(selection(), FreshSelection());

    // Stored keys keep their values, the missing ones take their key defaults.
    dir.write("option.ini", "[Video]\nVBR=0\n");
    // Once any selection key is stored, the other keys come from DefaultSelection, not
    // FreshSelection. The two differ: for example VBR is 21 in the fresh file and 12 in the saved
    // default.
    ProfileSelection expected = DefaultSelection();
    expected.VBR = 0;
    EXPECT_EQ(rebuilt().videoBitrate, "128");
    EXPECT_EQ(selection(), expected);
}

TEST_F(Settings, KeysAreReadCaseInsensitivelyWithPlatformIntegerRules)
{
    // Section and key names match in any case, and lines end in CRLF. AUTOSHUTDOWN=abc reads 0,
    // AutoOpen=2 leaves the box off, core=0x1 reads only its leading 0, and the spaces around " My
    // Converter " are dropped.
    dir.write("option.ini", "[options]\r\ndir = \r\nAUTOSHUTDOWN=abc\r\nAutoOpen=2\r\ncore=0x1\r\n"
                            "[VIDEO]\r\nname= My Converter \r\noutfmt=10\r\nprofile=7\r\nVCodec=0\r\nACodec=1\r\n");
    AppSettings s = load();
    EXPECT_EQ(s.destFolder, dir.path) << "an empty DIR gives the program folder";
    EXPECT_EQ(s.shutdownWhenDone, 0) << "abc reads as 0";
    EXPECT_EQ(s.openFolderWhenDone, 0) << "only the value 1 sets a box";
    EXPECT_EQ(s.useScriptInput, 0) << "leading digits only";
    EXPECT_EQ(s.productName, "My Converter");
    ProfileSelection sel = selection();
    EXPECT_EQ(sel.OutFMT, 10);
    EXPECT_EQ(sel.Profile, 7);
    EXPECT_EQ(sel.ACodec, 1);
}

TEST_F(Settings, QuotesAroundAValueAreDroppedAsThePlatformDoes)
{
    // A value is unquoted only when the same quote, single or double, opens and closes it.
    // Ver="2.0 has no closing quote and stays as written.
    dir.write("option.ini", "[Options]\nDIR=\"/srv/My Videos/\"\nAutoOpen='0'\n"
                            "[Video]\nName='Zem'\nVer=\"2.0\nProfile=\"3\"\n");
    AppSettings s = load();
    EXPECT_EQ(s.destFolder, "/srv/My Videos/");
    EXPECT_EQ(s.openFolderWhenDone, 0);
    EXPECT_EQ(s.productName, "Zem");
    EXPECT_EQ(s.productVersion, "\"2.0") << "an unmatched quote stays";
    EXPECT_EQ(selection().Profile, 3);
}

TEST_F(Settings, IndicesPastTheirListsFallBackToTheFreshSelection)
{
    // An index past its list, OutFMT=11 or Size=99, throws away the whole stored selection, not
    // just that key.
    dir.write("option.ini", "[Video]\nOutFMT=11\nProfile=0\n");
    load();
    EXPECT_EQ(selection(), FreshSelection());
    dir.write("option.ini", "[Video]\nOutFMT=4\nProfile=0\nSize=99\n");
    load();
    EXPECT_EQ(selection(), FreshSelection());
}

TEST_F(Settings, SavingWritesOnlyItsKeysAndKeepsEverythingElseByteForByte)
{
    // The file has a comment line, CRLF endings, a key spaced around its '=', and a section the
    // program does not know. All of them must come through the save.
    const std::string original = "; user notes\r\n[Options]\r\nCore=0\r\nDIR=/old/\r\nCustom = keep me \r\n\r\n"
                                 "[Video]\r\nName=Zem\r\nVer=9\r\nOutFMT=4\r\n\r\n[Other]\r\nx=1\r\n";
    dir.write("option.ini", original);
    AppSettings s = load();
    s.destFolder = "/new/out/";
    s.openFolderWhenDone = 0;
    s.shutdownWhenDone = 1;
    ASSERT_TRUE(SaveOptions(s));
    ProfileSelection sel = DefaultSelection();
    sel.OutFMT = 5;
    sel.Profile = 3;
    sel.VCodec = 1;
    ASSERT_TRUE(SaveSelection(sel));

    // Keys already there are changed in place (DIR, OutFMT). New keys go after the last key of
    // their section, before its blank line, with the file's own CRLF endings. Core, Custom, Name,
    // Ver and [Other] are left as they were.
    const std::string expected = "; user notes\r\n[Options]\r\nCore=0\r\nDIR=/new/out/\r\nCustom = keep me \r\n"
                                 "AutoOpen=0\r\nAutoShutDown=1\r\nJobs=0\r\n\r\n"
                                 "[Video]\r\nName=Zem\r\nVer=9\r\nOutFMT=5\r\nVCodec=1\r\nVFR=3\r\nVBR=12\r\n"
                                 "Size=19\r\nApsect=0\r\nACodec=0\r\nACH=1\r\nABR=7\r\nASR=4\r\nVOL=256\r\n"
                                 "Profile=3\r\n\r\n[Other]\r\nx=1\r\n";
    EXPECT_EQ(dir.read("option.ini"), expected);

    // Loading the saved file again gives back the selection that was saved.
    load();
    EXPECT_EQ(selection(), sel);
    AppSettings again;
    GetSettings(&again);
    EXPECT_EQ(again.destFolder, "/new/out/");
    EXPECT_EQ(again.productName, "Zem") << "Name is never written";
}

TEST_F(Settings, FreshFileGetsTheKeysInWritingOrder)
{
    load();
    AppSettings s;
    GetSettings(&s);
    ASSERT_TRUE(SaveOptions(s));
    ASSERT_TRUE(SaveSelection(selection()));
    // A new file has LF endings, no blank line between sections, and keys in the order they are
    // written. DIR is the program folder, the default destination.
    EXPECT_EQ(dir.read("option.ini"), "[Options]\nAutoOpen=1\nAutoShutDown=0\nDIR=" + dir.path +
                                          "\nJobs=0\n[Video]\nOutFMT=4\nVCodec=4\nVFR=6\nVBR=21\nSize=22\nApsect=1\n"
                                          "ACodec=0\nACH=1\nABR=15\nASR=4\nVOL=256\nProfile=0\n");
    // option.ini and zem.dbg are the only two entries, so no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2)
        << "option.ini and zem.dbg, no temporary file left";
}

TEST_F(Settings, AFailedSaveKeepsTheOldFileAndSaysWhichFileAndWhy)
{
    const std::string original = "[Options]\nDIR=/kept/\n";
    dir.write("option.ini", original);
    AppSettings s = load();
    s.destFolder = "/lost/";
    std::string error;

    // A read-only option.ini is the user's wish, although the folder would allow replacing it.
    fs::permissions(dir.file("option.ini"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Only the file is read-only; the folder would allow replacing it, but the save still refuses.
    // The error is the path, ": " and the system's text. The file keeps its content and its 0444
    // mode, and the trace records the failure.
    EXPECT_FALSE(SaveOptions(s, &error));
    EXPECT_EQ(error, dir.file("option.ini") + ": Permission denied");
    EXPECT_EQ(dir.read("option.ini"), original);
    EXPECT_EQ(fs::status(dir.file("option.ini")).permissions(), fs::perms(0444));
    EXPECT_NE(dir.read("zem.dbg").find("[Options] not saved: " + error), std::string::npos);

    // A folder that takes no new file.
    fs::permissions(dir.file("option.ini"), fs::perms(0644));
    // FrozenFolder makes the folder unwritable. When it cannot, why holds the reason and the rest
    // is skipped.
    FrozenFolder frozen(dir.path);
    if (!frozen.ok)
        GTEST_SKIP() << frozen.why;
    error.clear();
    EXPECT_FALSE(SaveSelection(selection(), &error));
    // The error must begin with the file's path and ": " and have text after it; the exact reason
    // is the system's.
    EXPECT_EQ(error.rfind(dir.file("option.ini") + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), dir.file("option.ini: ").size()) << "the system's reason follows the name";
    EXPECT_EQ(dir.read("option.ini"), original);
}

TEST_F(Settings, SaveGoesToTheUserFolderWhenTheProgramFolderIsReadOnly)
{
    TempFolder user;
    const std::string shipped = "[Video]\nName=Shipped\nOutFMT=2\nProfile=1\nVCodec=0\nACodec=0\n";
    dir.write("option.ini", shipped);
    FrozenFolder frozen(dir.path);
    if (!frozen.ok)
        GTEST_SKIP() << frozen.why;
    {
        // XDG_DATA_HOME counts only while InitAppFolder runs: the data folder is fixed then and
        // kept after the variable is restored.
        ScopedEnv xdg("XDG_DATA_HOME", user.path.c_str());
        InitAppFolder(dir.file("zemvideoconverter"));
    }

    EXPECT_EQ(AppFolder(), dir.path);
    ASSERT_EQ(DataFolder(), user.path + "zem-video-converter/");
    AppSettings s = load();
    EXPECT_EQ(s.productName, "Shipped") << "the shipped file is read while the user has none";
    EXPECT_EQ(selection().OutFMT, 2);
    // Saving writes the user's copy, carrying the shipped Name, while the shipped file stays as it
    // was. The trace is also written in the user's folder.
    ASSERT_TRUE(SaveSelection(selection()));
    EXPECT_NE(user.read("zem-video-converter/option.ini").find("Name=Shipped"), std::string::npos);
    EXPECT_EQ(dir.read("option.ini"), shipped);
    EXPECT_TRUE(fs::exists(user.file("zem-video-converter/zem.dbg")));
}

TEST_F(Settings, WithTheProgramFolderReadOnlyTheDestinationIsTheVideosFolder)
{
    TempFolder user;
    FrozenFolder frozen(dir.path);
    if (!frozen.ok)
        GTEST_SKIP() << frozen.why;
    // Only the temporary home, data and config folders are used, and XDG_VIDEOS_DIR is unset.
    ScopedEnv home("HOME", user.path.c_str());
    ScopedEnv data("XDG_DATA_HOME", user.file("data").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", user.file("config").c_str());
    ScopedEnv videosVar("XDG_VIDEOS_DIR", nullptr);
    InitAppFolder(dir.file("zemvideoconverter"));
    ASSERT_EQ(DataFolder(), user.file("data/zem-video-converter/"));

    // No stored destination: ~/Videos, made for the user.
    EXPECT_EQ(load().destFolder, user.file("Videos/"));
    EXPECT_TRUE(fs::is_directory(user.file("Videos")));

    // The folder the desktop names for videos, and the variable before it.
    fs::create_directories(user.file("config"));
    // The user-dirs.dirs line in XDG_CONFIG_HOME is used, with $HOME expanded. The folder it names
    // is created.
    user.write("config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    EXPECT_EQ(load().destFolder, user.file("Filme/"));
    EXPECT_TRUE(fs::is_directory(user.file("Filme")));
    {
        // The environment variable comes before the user-dirs.dirs line.
        ScopedEnv env("XDG_VIDEOS_DIR", user.file("clips").c_str());
        EXPECT_EQ(load().destFolder, user.file("clips/"));
    }

    // A stored destination stays as it is.
    user.write("data/zem-video-converter/option.ini", "[Options]\nDIR=/srv/out/\n");
    // A stored DIR is used as it is and is not checked against the videos folder.
    EXPECT_EQ(load().destFolder, "/srv/out/");
}

TEST(AppFolder, UserDirsFolderReadsTheDesktopsLine)
{
    const std::string home = "/home/me";
    // Cases: an escaped quote is kept and leading spaces are allowed. $HOME/ alone gives nothing.
    // $HOMEVIDEOS is not expanded, so it is not absolute. A relative path or a missing closing
    // quote gives nothing. A longer key name does not match, and neither do spaces around '='.
    const std::pair<const char*, const char*> cases[] = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", "/home/me/Videos"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n  XDG_VIDEOS_DIR=\"$HOME/Vid\\\"eos\"", "/home/me/Vid\"eos"},
        {"XDG_VIDEOS_DIR=\"/srv/video\"\n", "/srv/video"},
        {"XDG_VIDEOS_DIR=\"$HOME/\"\n", ""},          // the home itself: the user turned it off
        {"XDG_VIDEOS_DIR=\"$HOMEVIDEOS\"\n", ""},       // not the variable, not absolute
        {"XDG_VIDEOS_DIR=\"relative/videos\"\n", ""},
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\n", ""},         // no closing quote
        {"XDG_VIDEOS_DIRS=\"/srv/x\"\nXDG_VIDEOS_DIR = \"/srv/y\"\n", ""},
        {"", ""},
    };
    for (const auto& [text, folder] : cases)
        EXPECT_EQ(UserDirsFolder(text, "XDG_VIDEOS_DIR", home), folder) << text;
    // Without a home, even a $HOME line gives nothing.
    EXPECT_EQ(UserDirsFolder("XDG_VIDEOS_DIR=\"$HOME/Videos\"", "XDG_VIDEOS_DIR", ""), "");
}

TEST_F(Settings, ALineBreakInAValueIsRefusedAndTheOldValueKept)
{
    // A value with a LF or a CR in it could start a new line or section, so DIR keeps /kept/. The
    // other keys are still written, the save reports success, and the trace records it.
    for (const char* bad : {"/out\n[Video]\nOutFMT=0", "/out\r[Video]"}) {
        dir.write("option.ini", "[Options]\nDIR=/kept/\n[Video]\nOutFMT=4\n");
        AppSettings s = load();
        s.destFolder = bad;
        s.openFolderWhenDone = 0;
        EXPECT_TRUE(SaveOptions(s)) << "the other keys are written";
        EXPECT_EQ(dir.read("option.ini"),
                  "[Options]\nDIR=/kept/\nAutoOpen=0\nAutoShutDown=0\nJobs=0\n[Video]\nOutFMT=4\n");
        EXPECT_NE(dir.read("zem.dbg").find("[Options] DIR keeps its old value"), std::string::npos);
    }
}

TEST_F(Settings, AByteOrderMarkIsReadPastAndKept)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The UTF-8 byte order mark is skipped when reading, so [Options] is still found. The save
    // keeps it at the start of the file.
    dir.write("option.ini", bom + "[Options]\r\nDIR=/videos/\r\nAutoOpen=0\r\n");
    AppSettings s = load();
    EXPECT_EQ(s.destFolder, "/videos/");
    EXPECT_EQ(s.openFolderWhenDone, 0);
    s.destFolder = "/films/";
    ASSERT_TRUE(SaveOptions(s));
    EXPECT_EQ(dir.read("option.ini"), bom + "[Options]\r\nDIR=/films/\r\nAutoOpen=0\r\nAutoShutDown=0\r\nJobs=0\r\n");
}

TEST_F(Settings, SavingThroughALinkReplacesItsTargetAndKeepsItsMode)
{
    fs::create_directory(dir.file("dotfiles"));
    dir.write("dotfiles/zem.ini", "[Options]\nDIR=/old/\n");
    fs::permissions(dir.file("dotfiles/zem.ini"), fs::perms(0600));
    // The link is relative, so its target is found next to the link.
    fs::create_symlink("dotfiles/zem.ini", dir.file("option.ini"));
    AppSettings s = load();
    EXPECT_EQ(s.destFolder, "/old/");
    s.destFolder = "/new/";
    // The save writes the link's target: the link stays, the target keeps its 0600 mode, and no
    // temporary file is left beside the target.
    ASSERT_TRUE(SaveOptions(s));
    EXPECT_TRUE(fs::is_symlink(dir.file("option.ini")));
    EXPECT_EQ(dir.read("dotfiles/zem.ini"), "[Options]\nDIR=/new/\nAutoOpen=1\nAutoShutDown=0\nJobs=0\n");
    EXPECT_EQ(fs::status(dir.file("dotfiles/zem.ini")).permissions(), fs::perms(0600));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("dotfiles")), fs::directory_iterator()), 1)
        << "no temporary file left";
}

TEST_F(Settings, ALinkPlantedAtAFixedNameNeverRedirectsAWrite)
{
    TempFolder other;
    other.write("victim", "precious");
    // Links at the fixed names option.ini.tmp and zem.dbg point at a file in another folder.
    // Neither the save nor the trace may write through them.
    fs::create_symlink(other.file("victim"), dir.file("option.ini.tmp"));
    fs::create_symlink(other.file("victim"), dir.file("zem.dbg"));
    AppSettings s = load();
    TraceWrite("Module:test\r\n");
    EXPECT_TRUE(SaveOptions(s));
    EXPECT_EQ(other.read("victim"), "precious");
    EXPECT_NE(dir.read("option.ini").find("DIR="), std::string::npos);

    // A link in the settings' place that is not the user's own is not followed either.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that belongs to someone else";
    fs::remove(dir.file("option.ini"));
    fs::create_symlink(other.file("victim"), dir.file("option.ini"));
    // Only root can hand a link to user 65534. Such a link is neither read from nor written
    // through.
    ASSERT_EQ(::lchown(dir.file("option.ini").c_str(), 65534, 65534), 0);
    s = load();
    EXPECT_EQ(s.destFolder, dir.path) << "nothing is read through it";
    std::string error;
    EXPECT_FALSE(SaveOptions(s, &error));
    EXPECT_EQ(other.read("victim"), "precious");
}

TEST_F(Settings, SettingsAreReadEvenWhenTheTraceCannotBeCreated)
{
    dir.write("option.ini", "[Options]\nDIR=/videos/\n");
    // A folder in the trace file's place stops the trace from opening, but the settings are still
    // read.
    std::filesystem::create_directory(dir.file("zem.dbg")); // a folder where the trace file should be
    AppSettings s = load();
    EXPECT_EQ(s.destFolder, "/videos/");
    EXPECT_EQ(s.openFolderWhenDone, 1);
    EXPECT_EQ(selection(), FreshSelection());
}

TEST_F(Settings, ADataFolderOthersCouldWriteIntoIsRefused)
{
    // The data folder sits inside XDG_DATA_HOME; user.path ends in a slash.
    FrozenFolder frozen(dir.path); // the program folder is not writable, so the per-user folder is used
    if (!frozen.ok)
        GTEST_SKIP() << frozen.why;
    TempFolder user;
    ScopedEnv xdg("XDG_DATA_HOME", user.path.c_str());
    const std::string data = user.path + "zem-video-converter/";

    InitAppFolder(dir.file("zemvideoconverter"));
    ASSERT_EQ(DataFolder(), data) << DataFolderProblem();
    EXPECT_EQ(fs::status(data).permissions(), fs::perms(0700)) << "created private";
    EXPECT_EQ(DataFolderProblem(), "");

    struct Case
    {
        const char* name;
        std::function<void()> spoil;
        const char* reason;
    };
    // Each case spoils a fresh 0700 folder in one way. Each must empty DataFolder, name the folder
    // and its reason in DataFolderProblem, and leave no settings path to fall back on.
    const Case cases[] = {
        {"writable by all", [&] { fs::permissions(data, fs::perms(0777)); }, "other users may write into it"},
        {"another user's", [&] { ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0); }, "it belongs to another user"},
        {"a file",
         [&] {
             fs::remove(data);
             // Dropping the trailing slash gives a plain file the folder's name.
             std::ofstream(data.substr(0, data.size() - 1)) << "x";
         },
         "it is not a folder"},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "another user's" && ::geteuid() != 0)
            continue; // only root can give a folder away
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directory(data, ec);
        fs::permissions(data, fs::perms(0700));
        c.spoil();
        InitAppFolder(dir.file("zemvideoconverter"));
        EXPECT_EQ(DataFolder(), "") << c.name;
        const std::string problem = DataFolderProblem();
        EXPECT_NE(problem.find(data), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_EQ(SettingsFilePath(), "") << "nothing is read or written elsewhere instead";
        // The folder is removed without its slash, which covers both a folder and the file that
        // replaced it.
        fs::remove_all(data.substr(0, data.size() - 1));
    }
}

TEST_F(Settings, WithoutHomeVariablesTheDataFolderIsTheHomeFromThePasswordDatabase)
{
    FrozenFolder frozen(dir.path);
    if (!frozen.ok)
        GTEST_SKIP() << frozen.why;
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    // With neither HOME nor XDG_DATA_HOME set, the home comes from the password entry of the
    // effective user, with .local/share under it.
    const std::string expected = WithTrailingSlash(me->pw_dir) + ".local/share/zem-video-converter/";
    const bool existed = fs::exists(expected);
    ScopedEnv home("HOME", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    InitAppFolder(dir.file("zemvideoconverter"));
    EXPECT_EQ(DataFolder(), expected) << DataFolderProblem();
    // A folder made only by this test is removed again.
    if (!existed)
        fs::remove(expected);
}

TEST(AppFolder, DestinationGetsExactlyOneTrailingSlash)
{
    // Any run of trailing slashes becomes exactly one, so "//" becomes "/"; an empty path stays
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/me/out", "/home/me/out/"},
        {"/home/me/out/", "/home/me/out/"},
        {"/srv/out///", "/srv/out/"},
        {"/", "/"},
        {"//", "/"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WithTrailingSlash(in), out) << in;
}

TEST_F(Settings, ADestinationWithoutItsSlashIsReadWithOne)
{
    dir.write("option.ini", "[Options]\nDIR=/home/me/out\n");
    EXPECT_EQ(load().destFolder, "/home/me/out/");
}

TEST(IniFile, ParseIntTakesLeadingDigitsOnly)
{
    EXPECT_EQ(IniFile::parseInt("42abc"), 42);
    EXPECT_EQ(IniFile::parseInt("abc"), 0);
    EXPECT_EQ(IniFile::parseInt(""), 0);
    EXPECT_EQ(IniFile::parseInt("-3"), -3);
    // Leading digits only, with a sign; a number too large for int gives 2147483647.
    EXPECT_EQ(IniFile::parseInt("99999999999"), 2147483647);
}

TEST(IniFile, NewKeyGoesBeforeTheBlankLinesOfItsSectionAndLastLineGetsAnEnd)
{
    TempFolder dir;
    // The last line has no line ending, and [A] ends with a blank line.
    dir.write("a.ini", "[A]\nx=1\n\n[B]\ny=2");
    IniFile ini(dir.file("a.ini"));
    ini.setString("a", "z", "3");
    ini.setString("B", "Y", "4");
    ini.setString("C", "w", "5");
    // z goes into [A] before its blank line, and [A] keeps its spelling. Y replaces y, and the key
    // takes the spelling it was given. [C] is new and goes at the end, after a line ending for y's
    // old last line.
    EXPECT_EQ(ini.text(), "[A]\nx=1\nz=3\n\n[B]\nY=4\n[C]\nw=5\n");
    EXPECT_EQ(ini.getString("c", "W", "none"), "5");
    EXPECT_EQ(ini.getInt("A", "missing", 7), 7);
}

TEST(Trace, EachStartEmptiesTheFileAndEntriesPassVerbatim)
{
    TempFolder dir;
    SetAppFolders(dir.path, dir.path);
    dir.write("zem.dbg", "old session");
    ASSERT_TRUE(TraceOpen());
    // %s and %d are written as they are, not used as a format. The null entry adds nothing.
    TraceWrite("Module:x,Line:1,100% done %s %d\r\n");
    TraceWrite(nullptr);
    // The content is read before TraceClose, so each entry is written out as soon as it is made.
    EXPECT_EQ(dir.read("zem.dbg"), "Module:x,Line:1,100% done %s %d\r\n") << "flushed at once";
    TraceClose();
}

TEST(Trace, EntriesFromSeveralThreadsNeverInterleave)
{
    TempFolder dir;
    SetAppFolders(dir.path, dir.path);
    ASSERT_TRUE(TraceOpen());
    std::vector<std::thread> threads;
    // Four threads ('a' to 'd') write 200 lines each, 800 lines of 500 copies of their own letter.
    // A line that mixes letters shows two entries ran into each other.
    for (char c = 'a'; c < 'e'; ++c)
        threads.emplace_back([c] {
            std::string entry(500, c);
            entry += "\n";
            for (int i = 0; i < 200; ++i)
                TraceWrite(entry.c_str());
        });
    for (auto& t : threads)
        t.join();
    TraceClose();
    std::stringstream in(dir.read("zem.dbg"));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        ASSERT_EQ(line, std::string(500, line[0]));
    }
    EXPECT_EQ(lines, 800);
}
