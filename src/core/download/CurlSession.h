#pragma once
// One libcurl easy handle, with the library set up once per process before any thread uses it.

#include <curl/curl.h>

#include <string>

class CurlSession
{
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    CURL* handle() const { return m_curl; }
    explicit operator bool() const { return m_curl != nullptr; }

private:
    CURL* m_curl = nullptr;
};

// True when libcurl can parse `url` as an address with a scheme it may use here (http or https);
// nothing is guessed or added.
bool IsUsableWebAddress(const std::string& url);
