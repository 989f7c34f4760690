// The watch-page reader and the value extraction: any bytes, handed over in any chunks, give the same
// marker line; a marker line is one complete line holding the marker and within the line limit; the
// values never hold a double quote and the address never outgrows its buffer.

#include "FuzzInput.h"
#include "download/WatchPage.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const size_t chunk = static_cast<size_t>(in.range(1, 9000));
    const std::string host = in.text(600);
    const std::string page = in.rest();

    WatchPageReader whole;
    whole.feed(page);
    whole.finish();
    WatchPageReader chunked;
    for (size_t pos = 0; pos < page.size(); pos += chunk)
        chunked.feed(std::string_view(page).substr(pos, chunk));
    chunked.finish();
    FUZZ_CHECK(whole.state() == chunked.state(), "chunks of %zu bytes change the reader's result", chunk);

    if (whole.state() != WatchPageReader::State::Found)
        return 0;
    const std::string& line = whole.markerLine();
    FUZZ_CHECK(line == chunked.markerLine(), "chunks of %zu bytes change the marker line", chunk);
    FUZZ_CHECK(line.find("swfArgs") != std::string::npos, "marker line without the marker");
    FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
               "marker line holds a line end");
    FUZZ_CHECK(line.size() < WatchPageReader::kLineLimit, "marker line of %zu characters", line.size());

    const auto values = ExtractWatchPageValues(line);
    if (!values)
        return 0;
    FUZZ_CHECK(values->videoId.find('"') == std::string::npos, "video id holds a quote");
    FUZZ_CHECK(values->token.find('"') == std::string::npos, "token holds a quote");
    if (const auto url = BuildDownloadUrl(host, *values)) {
        FUZZ_CHECK(url->size() < kDownloadUrlSize, "address of %zu bytes", url->size());
        FUZZ_CHECK(url->rfind("http://" + host + "/get_video.php?video_id=" + values->videoId + "&t=", 0) == 0,
                   "address does not start with the prefix and the id");
    }
    return 0;
}
