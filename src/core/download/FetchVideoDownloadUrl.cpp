/*
 * Fetches a watch page with libcurl, streaming it into a WatchPageReader, and turns the marker
 * line into a download address appended to the caller's buffer. The four-argument form does the
 * work and reports why it failed; the others delegate to it.
 */
#include "download/FetchVideoDownloadUrl.h"

#include "app/AppSettings.h"
#include "download/CurlSession.h"

#include <cstring>

namespace {

// Returning anything but size*count makes libcurl abort with a write error, which stops the
// download once the reader has left Reading.
size_t feedReader(char* data, size_t size, size_t count, void* reader)
{
    auto* r = static_cast<WatchPageReader*>(reader);
    const size_t n = size * count;
    // Stop reading as soon as the marker line is complete or a line is too long.
    return r->feed(std::string_view(data, n)) == WatchPageReader::State::Reading ? n : 0;
}

} // namespace

int FetchVideoDownloadUrl(std::string watchPageUrl, char* downloadUrl, const std::string& host)
{
    return FetchVideoDownloadUrl(std::move(watchPageUrl), downloadUrl, host, nullptr);
}

int FetchVideoDownloadUrl(std::string watchPageUrl, char* downloadUrl, const std::string& host, FetchFailure* why)
{
    FetchFailure unused;
    FetchFailure& failure = why ? *why : unused;
    failure = FetchFailure::PageNotRead;
    if (!downloadUrl || !IsUsableWebAddress(watchPageUrl))
        return 0;
    CurlSession session;
    if (!session)
        return 0;
    CURL* curl = session.handle();
    WatchPageReader reader;
    curl_easy_setopt(curl, CURLOPT_URL, watchPageUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zem Session");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, feedReader);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reader);
    const CURLcode rc = curl_easy_perform(curl);
    // Once the reader stopped early, rc is that expected write error and is ignored.
    if (reader.state() == WatchPageReader::State::Reading) {
        // A transfer that broke off is a failed read, not the end of the page.
        if (rc != CURLE_OK)
            return 0;
        reader.finish();
    }
    // The page now counts as read, so later failures are NoUsableMarker.
    failure = FetchFailure::NoUsableMarker;
    if (reader.state() != WatchPageReader::State::Found)
        return 0;

    const auto values = ExtractWatchPageValues(reader.markerLine());
    if (!values)
        return 0;
    const auto url = BuildDownloadUrl(host, *values);
    // held + size must stay below 512 so the copied zero fits: with held 0, a 511-character
    // address just fits.
    const size_t held = strnlen(downloadUrl, kDownloadUrlSize);
    if (!url || held + url->size() >= kDownloadUrlSize)
        return 0;
    std::memcpy(downloadUrl + held, url->c_str(), url->size() + 1);
    failure = FetchFailure::None;
    return 1;
}

int FetchVideoDownloadUrl(std::string watchPageUrl, char* downloadUrl)
{
    AppSettings settings;
    GetSettings(&settings);
    return FetchVideoDownloadUrl(std::move(watchPageUrl), downloadUrl, settings.videoHost);
}
