/*
 * Finds the marker line in page bytes with a streaming reader, takes the quoted video id and token
 * from it and formats the download address. WatchPageReader buffers bytes into pieces and walks
 * each into the current line, which carries over between pieces, until it reaches Found or
 * LineTooLong. DownloadUrlFromPage runs the same steps as the network fetch on a page held in
 * memory.
 */
#include "download/WatchPage.h"

namespace {

constexpr std::string_view kMarker = "swfArgs";
constexpr std::string_view kIdKey = "video_id";
// The key, its closing quote and the colon after it.
constexpr std::size_t kIdKeySkip = 10;

// The text between the first double quote at or after `from` and the next one.
std::optional<std::string_view> quotedAfter(std::string_view line, std::size_t from)
{
    if (from > line.size())
        return std::nullopt;
    const std::size_t open = line.find('"', from);
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

} // namespace

WatchPageReader::State WatchPageReader::feed(std::string_view bytes)
{
    for (char c : bytes) {
        // Once the state is Found or LineTooLong, the remaining bytes are ignored, which also lets
        // the curl callback stop the transfer.
        if (m_state != State::Reading)
            break;
        if (c == '\r')
            continue;
        m_piece.push_back(c);
        if (c == '\n' || m_piece.size() == kPieceChars)
            walkPiece();
    }
    return m_state;
}

WatchPageReader::State WatchPageReader::finish()
{
    if (m_state == State::Reading && !m_piece.empty())
        walkPiece();
    return m_state;
}

void WatchPageReader::walkPiece()
{
    for (char c : m_piece) {
        if (c == '\0')
            break;
        if (c == '\n') {
            // The line is searched only at its line feed, and m_line is kept across pieces, so a
            // marker split between pieces is still found. On Found, m_line stays as the marker
            // line without its line feed.
            if (m_line.find(kMarker) != std::string::npos) {
                m_state = State::Found;
                break;
            }
            m_line.clear();
            continue;
        }
        m_line.push_back(c);
        if (m_line.size() >= kLineLimit) {
            m_state = State::LineTooLong;
            break;
        }
    }
    m_piece.clear();
}

std::optional<WatchPageValues> ExtractWatchPageValues(std::string_view line)
{
    const std::size_t key = line.find(kIdKey);
    if (key == std::string_view::npos)
        return std::nullopt;
    // With {"video_id": "abc" the key starts at 2, the search starts at 12 (the blank after the
    // colon), and the id is "abc".
    const auto id = quotedAfter(line, key + kIdKeySkip);
    if (!id)
        return std::nullopt;

    // The token key: a t whose second next character is a colon, searched from the id's first
    // character; a t that is not the key resumes the search two characters on.
    const std::size_t idStart = static_cast<std::size_t>(id->data() - line.data());
    std::size_t colon = std::string_view::npos;
    for (std::size_t t = line.find('t', idStart); t != std::string_view::npos; t = line.find('t', t + 2)) {
        if (t + 2 < line.size() && line[t + 2] == ':') {
            colon = t + 2;
            break;
        }
        if (t + 2 >= line.size())
            break;
    }
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto token = quotedAfter(line, colon + 1);
    if (!token)
        return std::nullopt;
    return WatchPageValues{std::string(*id), std::string(*token)};
}

std::optional<std::string> BuildDownloadUrl(std::string_view host, const WatchPageValues& values)
{
    std::string url = "http://";
    url += host;
    url += "/get_video.php?video_id=";
    url += values.videoId;
    url += "&t=";
    url += values.token;
    // At most 511 characters, leaving room for the terminating zero in a kDownloadUrlSize buffer.
    if (url.size() >= kDownloadUrlSize)
        return std::nullopt;
    return url;
}

std::optional<std::string> DownloadUrlFromPage(std::string_view page, std::string_view host)
{
    WatchPageReader reader;
    reader.feed(page);
    if (reader.finish() != WatchPageReader::State::Found)
        return std::nullopt;
    const auto values = ExtractWatchPageValues(reader.markerLine());
    if (!values)
        return std::nullopt;
    return BuildDownloadUrl(host, *values);
}
