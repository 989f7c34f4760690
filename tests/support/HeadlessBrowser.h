#pragma once
// A real browser for the tests of what the converter writes for the web: Debian's Chromium, headless,
// with a profile folder of its own, loading one address and reporting the text of the page's
// #result element once the page's scripts have had their time.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <unistd.h>

class HeadlessBrowser
{
public:
    HeadlessBrowser()
    {
        for (const char* name : {"chromium", "chromium-browser"})
            if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0) {
                m_program = name;
                break;
            }
        char profile[] = "/tmp/zem-chromium-XXXXXX";
        if (::mkdtemp(profile))
            m_profile = profile;
    }
    ~HeadlessBrowser()
    {
        if (!m_profile.empty())
            std::system(("rm -rf " + Quoted(m_profile)).c_str());
    }
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Empty when Chromium is not installed (scripts/setup installs it).
    const std::string& program() const { return m_program; }

    // The text of <div id="result"> once the page at `address` has run for up to 20 s of its own time.
    std::string result(const std::string& address) const
    {
        const std::string cmd = "timeout 90 " + m_program +
                                " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                                " --disable-background-networking --disable-component-update --disable-sync"
                                " --user-data-dir=" +
                                Quoted(m_profile) + " --virtual-time-budget=20000 --dump-dom " + Quoted(address) +
                                " 2>/dev/null";
        std::string dom;
        if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
                dom.append(buffer, n);
            ::pclose(p);
        }
        const std::string open = "<div id=\"result\">";
        const size_t start = dom.find(open);
        if (start == std::string::npos)
            return "no result in: " + dom.substr(0, 300);
        const size_t end = dom.find("</div>", start);
        // The dump writes the text as HTML: &, < and > come escaped.
        std::string text = dom.substr(start + open.size(), end - start - open.size());
        for (const auto& [from, to] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}})
            for (size_t at; (at = text.find(from)) != std::string::npos;)
                text.replace(at, std::string(from).size(), to);
        return text;
    }

    static std::string Quoted(const std::string& s)
    {
        std::string out = "'";
        for (char c : s)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

private:
    std::string m_program;
    std::string m_profile;
};
