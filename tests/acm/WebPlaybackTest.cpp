// The web profiles' outputs, made by acm with their -zm- lines, played by a real browser: headless
// Chromium loads each in a <video> element from a local web server, reads its length and picture
// size, seeks to its end and draws the last picture; and ffmpeg decodes each to the end.

#include "AcmTestSupport.h"
#include "HeadlessBrowser.h"
#include "LocalServers.h"
#include "ModernTestSupport.h"

#include <gtest/gtest.h>

using namespace acmtest;

namespace {

// The video's length and size once known; then the share of lit pixels in its last picture, drawn
// after a seek to the end (a picture the browser could not decode draws nothing).
constexpr char kVideoPage[] = R"(<!DOCTYPE html><html><body><div id="result">waiting</div>
<video id="v" muted preload="auto"></video><canvas id="c"></canvas>
<script>
var v = document.getElementById('v'), r = document.getElementById('result'), meta = '';
v.onerror = function () { r.textContent = 'error ' + (v.error ? v.error.code + ' ' + v.error.message : ''); };
v.onloadedmetadata = function () {
  meta = v.duration.toFixed(1) + ' s ' + v.videoWidth + 'x' + v.videoHeight;
  r.textContent = 'loaded ' + meta;
  v.currentTime = v.duration - 0.1;
};
// The seek can end before the decoder has handed over its picture (a busy machine, VP9's frame
// threads): look again for a while before calling the picture dark.
function look(tries) {
  var c = document.getElementById('c');
  c.width = v.videoWidth;
  c.height = v.videoHeight;
  var g = c.getContext('2d');
  g.drawImage(v, 0, 0);
  var d = g.getImageData(0, 0, c.width, c.height).data, lit = 0;
  for (var i = 0; i < d.length; i += 4)
    if (d[i] + d[i + 1] + d[i + 2] > 60) ++lit;
  var drawn = lit * 4 * 100 > d.length * 50;
  if (!drawn && tries < 40) {
    setTimeout(function () { look(tries + 1); }, 100);
    return;
  }
  r.textContent = meta + ', last picture ' + (drawn ? 'drawn' : 'dark');
}
v.onseeked = function () { look(0); };
v.src = '/file/' + location.hash.substring(1);
</script></body></html>)";

TEST(WebPlayback, ChromiumPlaysTheWebProfilesOutputs)
{
    ClearProxyEnvironment();
    HeadlessBrowser browser;
    ASSERT_FALSE(browser.program().empty()) << "chromium is not installed (scripts/setup installs it)";
    ServedFolder served;
    ASSERT_TRUE(served.server->running());
    served.write("look.html", kVideoPage);

    // A portrait phone clip: the 1080p box turned to fit it, nothing scaled up.
    const std::string source = served.root + "/source.mp4";
    ASSERT_TRUE(MakeClip(source, "va", 2, "360x640", 25));
    const Profile profiles[] = {
        {"H.264 1080p", "mp4", "libx264", "22", "fast", "1920x1080", "8", "aac", "160", ".mp4"},
        {"AV1 1080p (WebM)", "webm", "libsvtav1", "30", "8", "1920x1080", "8", "libopus", "128", ".webm"},
        {"VP9 1080p (WebM)", "webm", "libvpx-vp9", "32", "4", "1920x1080", "8", "libopus", "128", ".webm"},
    };
    for (const Profile& p : profiles) {
        SCOPED_TRACE(p.name);
        const std::string name = "out" + p.extension;
        const RunResult r = acmtest::Run(ModernLine(p, source, served.root + "/" + name));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(DecodesToTheEnd(served.root + "/" + name));
        EXPECT_EQ(browser.result(served.server->url("/file/look.html") + "#" + name),
                  "2.0 s 360x640, last picture drawn");
    }
}

} // namespace
