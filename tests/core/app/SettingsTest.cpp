#include "TempFolder.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/IniFile.h"
#include "app/Trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

class Settings : public ::testing::Test
{
protected:
    TempFolder dir;
    void SetUp() override { SetAppFolders(dir.path, dir.path); }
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

TEST_F(Settings, FreshInstallationStartsOnPalDvdWithBothBoxesChecked)
{
    AppSettings s = load();
    EXPECT_EQ(s.productName, "Zem Video Converter");
    EXPECT_EQ(s.productVersion, "1.0.0");
    EXPECT_EQ(s.destFolder, dir.path);
    EXPECT_EQ(s.useScriptInput, 1);
    EXPECT_EQ(s.openFolderWhenDone, 1);
    EXPECT_EQ(s.shutdownWhenDone, 1);
    EXPECT_EQ(selection(), DefaultSelection());
    EXPECT_FALSE(std::filesystem::exists(dir.file("option.ini"))) << "reading must not create the file";
}

TEST_F(Settings, KeysAreReadCaseInsensitivelyWithPlatformIntegerRules)
{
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
    dir.write("option.ini", "[Options]\nDIR=\"/srv/My Videos/\"\nAutoOpen='0'\n"
                            "[Video]\nName='Zem'\nVer=\"2.0\nProfile=\"3\"\n");
    AppSettings s = load();
    EXPECT_EQ(s.destFolder, "/srv/My Videos/");
    EXPECT_EQ(s.openFolderWhenDone, 0);
    EXPECT_EQ(s.productName, "Zem");
    EXPECT_EQ(s.productVersion, "\"2.0") << "an unmatched quote stays";
    EXPECT_EQ(selection().Profile, 3);
}

TEST_F(Settings, IndicesPastTheirListsFallBackToTheDefaultSelection)
{
    dir.write("option.ini", "[Video]\nOutFMT=11\nProfile=0\n");
    load();
    EXPECT_EQ(selection(), DefaultSelection());
    dir.write("option.ini", "[Video]\nOutFMT=4\nProfile=0\nSize=99\n");
    load();
    EXPECT_EQ(selection(), DefaultSelection());
}

TEST_F(Settings, SavingWritesOnlyItsKeysAndKeepsEverythingElseByteForByte)
{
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

    const std::string expected = "; user notes\r\n[Options]\r\nCore=0\r\nDIR=/new/out/\r\nCustom = keep me \r\n"
                                 "AutoOpen=0\r\nAutoShutDown=1\r\n\r\n"
                                 "[Video]\r\nName=Zem\r\nVer=9\r\nOutFMT=5\r\nVCodec=1\r\nVFR=3\r\nVBR=12\r\n"
                                 "Size=19\r\nApsect=0\r\nACodec=0\r\nACH=1\r\nABR=7\r\nASR=4\r\nVOL=256\r\n"
                                 "Profile=3\r\n\r\n[Other]\r\nx=1\r\n";
    EXPECT_EQ(dir.read("option.ini"), expected);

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
    ASSERT_TRUE(SaveSelection(DefaultSelection()));
    EXPECT_EQ(dir.read("option.ini"), "[Options]\nAutoOpen=1\nAutoShutDown=1\nDIR=" + dir.path +
                                          "\n[Video]\nOutFMT=4\nVCodec=5\nVFR=3\nVBR=12\nSize=19\nApsect=0\n"
                                          "ACodec=0\nACH=1\nABR=7\nASR=4\nVOL=256\nProfile=0\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("option.ini.tmp")));
}

TEST_F(Settings, AFailedSaveKeepsTheOldFileAndLeavesATrace)
{
    dir.write("option.ini", "[Options]\nDIR=/kept/\n");
    AppSettings s = load();
    // A folder in the temporary file's place makes the write fail, even for root.
    std::filesystem::create_directory(dir.file("option.ini.tmp"));
    s.destFolder = "/lost/";
    EXPECT_FALSE(SaveOptions(s));
    EXPECT_EQ(dir.read("option.ini"), "[Options]\nDIR=/kept/\n");
    EXPECT_NE(dir.read("zem.dbg").find("not saved"), std::string::npos);
}

TEST_F(Settings, SaveGoesToTheUserFolderWhenTheProgramFolderIsReadOnly)
{
    TempFolder user;
    dir.write("option.ini", "[Video]\nName=Shipped\nOutFMT=2\nProfile=1\nVCodec=0\nACodec=0\n");
    SetAppFolders(dir.path, user.path);
    AppSettings s = load();
    EXPECT_EQ(s.productName, "Shipped") << "the shipped file is read while the user has none";
    EXPECT_EQ(selection().OutFMT, 2);
    ASSERT_TRUE(SaveSelection(selection()));
    EXPECT_NE(user.read("option.ini").find("Name=Shipped"), std::string::npos);
    EXPECT_EQ(dir.read("option.ini"), "[Video]\nName=Shipped\nOutFMT=2\nProfile=1\nVCodec=0\nACodec=0\n");
}

TEST_F(Settings, SettingsAreReadEvenWhenTheTraceCannotBeCreated)
{
    dir.write("option.ini", "[Options]\nDIR=/videos/\n");
    std::filesystem::create_directory(dir.file("zem.dbg")); // a folder where the trace file should be
    AppSettings s = load();
    EXPECT_EQ(s.destFolder, "/videos/");
    EXPECT_EQ(s.shutdownWhenDone, 1);
    EXPECT_EQ(selection(), DefaultSelection());
}

TEST(IniFile, ParseIntTakesLeadingDigitsOnly)
{
    EXPECT_EQ(IniFile::parseInt("42abc"), 42);
    EXPECT_EQ(IniFile::parseInt("abc"), 0);
    EXPECT_EQ(IniFile::parseInt(""), 0);
    EXPECT_EQ(IniFile::parseInt("-3"), -3);
    EXPECT_EQ(IniFile::parseInt("99999999999"), 2147483647);
}

TEST(IniFile, NewKeyGoesBeforeTheBlankLinesOfItsSectionAndLastLineGetsAnEnd)
{
    TempFolder dir;
    dir.write("a.ini", "[A]\nx=1\n\n[B]\ny=2");
    IniFile ini(dir.file("a.ini"));
    ini.setString("a", "z", "3");
    ini.setString("B", "Y", "4");
    ini.setString("C", "w", "5");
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
    TraceWrite("Module:x,Line:1,100% done %s %d\r\n");
    TraceWrite(nullptr);
    EXPECT_EQ(dir.read("zem.dbg"), "Module:x,Line:1,100% done %s %d\r\n") << "flushed at once";
    TraceClose();
}

TEST(Trace, EntriesFromSeveralThreadsNeverInterleave)
{
    TempFolder dir;
    SetAppFolders(dir.path, dir.path);
    ASSERT_TRUE(TraceOpen());
    std::vector<std::thread> threads;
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
