/*
 * Creates easy handles that may use only http and https, redirects included, and checks addresses
 * with libcurl's URL parser; both paths first run the process-wide library setup exactly once.
 */
#include "download/CurlSession.h"

#include <mutex>

namespace {

void globalInit()
{
    // curl_global_init is not safe to race with other threads' first use of the library.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CurlSession::CurlSession()
{
    globalInit();
    m_curl = curl_easy_init();
    if (!m_curl)
        return;
    // Keeps libcurl from installing signal handlers or raising signals for its timeouts.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
}

CurlSession::~CurlSession()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

bool IsUsableWebAddress(const std::string& url)
{
    globalInit();
    CURLU* u = curl_url();
    if (!u)
        return false;
    // A parse failure, or a parsed scheme other than http or https such as ftp, makes the answer
    // false; curl_free of a still-null scheme does nothing.
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (ok) {
        char* scheme = nullptr;
        ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
             (std::string(scheme) == "http" || std::string(scheme) == "https");
        curl_free(scheme);
    }
    curl_url_cleanup(u);
    return ok;
}
