// The page written beside a Flash-format output, loaded by a real browser (headless Chromium) from
// a local web server: a video the browser can play plays in it; an FLV or SWF file, which it cannot,
// is offered as a working link with the line that says what plays it.

#include "engine/CommandLine.h"
#include "engine/MediaItem.h"
#include "engine/PlayerPage.h"

#include "HeadlessBrowser.h"
#include "LocalServers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Loads the page in a frame and writes into #result what a viewer gets: the video's state once its
// length is known, or the link (with the status its address answers) once the page shows it.
constexpr char kLookPage[] = R"(<!DOCTYPE html><html><body><div id="result">waiting</div><iframe id="f"></iframe>
<script>
var f = document.getElementById('f'), r = document.getElementById('result');
f.src = decodeURIComponent(location.hash.substring(1));
function look() {
  var d = f.contentDocument;
  var v = d && d.getElementById('player'), p = d && d.getElementById('file');
  if (v && v.readyState >= 1) { r.textContent = 'video ' + v.duration.toFixed(1); return; }
  if (p && !p.hidden) {
    var a = p.querySelector('a');
    fetch(a.href).then(function (x) { r.textContent = 'link ' + x.status + ' ' + a.textContent + ' | ' +
      p.textContent.substring(a.textContent.length); });
    return;
  }
  setTimeout(look, 100);
}
look();
</script></body></html>)";

std::string Percent(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s)
        out += std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '/'
                   ? std::string(1, static_cast<char>(c))
                   : std::string{'%', hex[c >> 4], hex[c & 15]};
    return out;
}

class PlayerPageInBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearProxyEnvironment();
        ASSERT_FALSE(m_browser.program().empty()) << "chromium is not installed (scripts/setup installs it)";
        ASSERT_TRUE(m_served.server->running());
        m_served.write("look.html", kLookPage);
    }

    bool makeMedia(const std::string& name, const std::string& codecs)
    {
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                                "-f lavfi -i sine=duration=2:sample_rate=44100 " +
                                codecs + " " + HeadlessBrowser::Quoted(m_served.root + "/" + name);
        return std::system(cmd.c_str()) == 0;
    }

    // What the page at `name` shows once a browser has loaded it.
    std::string look(const std::string& name)
    {
        return m_browser.result(m_served.server->url("/file/look.html") + "#" + Percent(Percent("/file/" + name)));
    }

    // The page as the converter writes it for a Flash row (variant 1 FLV, 0 SWF).
    void writeFlashPage(const std::string& stem, int variant)
    {
        MediaItem job;
        job.formatId = 6;
        job.srcPath = "/in/clip.avi";
        job.outPath = m_served.root + "/" + stem;
        job.output.variant = variant;
        job.output.videoCodec = variant == 1 ? "flv" : "swf";
        job.output.audioCodec = "mp3";
        job.output.width = 160;
        job.output.height = 120;
        const EncoderCommand cmd = BuildCommandLine(job, "/opt/zem/", false);
        ASSERT_EQ(cmd.result, 1);
        ASSERT_EQ(cmd.playerPagePath, job.outPath + "-player.html");
        std::ofstream(cmd.playerPagePath, std::ios::binary) << cmd.playerPage;
    }

    ServedFolder m_served;
    HeadlessBrowser m_browser;
};

TEST_F(PlayerPageInBrowser, FlvAndSwfAreOfferedAsAWorkingLinkWithWhatPlaysThem)
{
    const std::string flv = "my clip #1 & 'x'";
    ASSERT_TRUE(makeMedia(flv + ".flv", "-c:v flv -c:a libmp3lame -f flv"));
    writeFlashPage(flv, 1);
    EXPECT_EQ(look(flv + "-player.html"),
              "link 200 " + flv +
                  ".flv | Your browser cannot play this Flash Video (FLV) file: open it with a desktop video "
                  "player that reads FLV.");

    ASSERT_TRUE(makeMedia("clip.swf", "-c:v flv -c:a libmp3lame -f swf"));
    writeFlashPage("clip", 0);
    EXPECT_EQ(look("clip-player.html"), "link 200 clip.swf | This Shockwave Flash (SWF) file needs a standalone "
                                        "Flash player: web browsers no longer play Flash.");
}

TEST_F(PlayerPageInBrowser, AVideoTheBrowserCanPlayPlaysInThePage)
{
    const std::string name = "my clip #2.webm";
    ASSERT_TRUE(makeMedia(name, "-c:v libvpx -c:a libopus"));
    m_served.write(name + "-player.html", PlayerPage("Zem Video Converter", name, 160, 120));
    EXPECT_EQ(look(name + "-player.html"), "video 2.0");
}

} // namespace
