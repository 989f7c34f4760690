#pragma once
// Reading a video site's watch page: the first complete line holding "swfArgs" carries the video id
// and the token, from which the direct download address is built. Pure functions over bytes; the
// network side is FetchVideoDownloadUrl.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The caller's buffer for the direct download address, terminating zero included.
constexpr std::size_t kDownloadUrlSize = 512;

// Splits page bytes into lines the way the page is read: pieces end after a line feed or after 4095
// stored characters, carriage returns are dropped and not counted, a zero byte ends its piece (the
// rest of that piece, a line feed in it included, is ignored). A line of 4096 or more characters is
// an error. Text after the last line feed is never searched. Feed the bytes in any chunks.
class WatchPageReader
{
public:
    enum class State { Reading, Found, LineTooLong };

    State feed(std::string_view bytes);
    // The data ended: the pending piece is walked but a line without its line feed is not searched.
    State finish();
    State state() const { return m_state; }
    // The marker line once state() is Found.
    const std::string& markerLine() const { return m_line; }

    static constexpr std::size_t kPieceChars = 4095;
    static constexpr std::size_t kLineLimit = 4096;

private:
    void walkPiece();

    State m_state = State::Reading;
    std::string m_piece;
    std::string m_line;
};

struct WatchPageValues
{
    std::string videoId;
    std::string token;
};

// The values of a marker line such as
//   var swfArgs = {"video_id": "abc", "l": 12, "t": "xyz", ...};
// The id is the quoted text after the ten characters that start at "video_id"; the token follows the
// first key after the id whose name ends in t (a t with a colon two characters later).
std::optional<WatchPageValues> ExtractWatchPageValues(std::string_view markerLine);

// "http://" host "/get_video.php?video_id=" id "&t=" token, nothing escaped. Nullopt when the address
// would not fit kDownloadUrlSize with its terminating zero.
std::optional<std::string> BuildDownloadUrl(std::string_view host, const WatchPageValues& values);

// The whole page in one piece: the download address, or nullopt on any failure.
std::optional<std::string> DownloadUrlFromPage(std::string_view page, std::string_view host);
