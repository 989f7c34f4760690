#include "download/DownloadWorker.h"

#include "download/CurlSession.h"
#include "download/HttpResponse.h"

#include "app/Trace.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A zero-filled buffer of `size` bytes straight from the kernel: a large download is faulted in by
// huge pages where the system offers them, which costs a fraction of the 4 KiB faults.
class Buffer
{
public:
    Buffer() = default;
    explicit Buffer(size_t size)
    {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        ::madvise(p, size, MADV_HUGEPAGE);
        m_data = static_cast<char*>(p);
        m_size = size;
    }
    Buffer(Buffer&& other) noexcept { *this = std::move(other); }
    Buffer& operator=(Buffer&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~Buffer()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    char* get() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    char* m_data = nullptr;
    size_t m_size = 0;
};

// A file that exists only as an open descriptor: unlinked at creation, so it goes on every path.
class AnonymousTempFile
{
public:
    AnonymousTempFile()
    {
        const char* dir = std::getenv("TMPDIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/fooXXXXXX";
        m_fd = ::mkstemp(path.data());
        if (m_fd >= 0)
            ::unlink(path.c_str());
    }
    ~AnonymousTempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0 && !m_failed; }
    int64_t size() const { return m_size; }
    // What the file system of the file still has room for (the unprivileged share); -1 when unknown.
    int64_t freeSpace() const
    {
        struct statvfs st = {};
        if (m_fd < 0 || ::fstatvfs(m_fd, &st) != 0)
            return -1;
        return static_cast<int64_t>(std::min<unsigned long long>(
            static_cast<unsigned long long>(st.f_bavail) * st.f_frsize, INT64_MAX));
    }

    void append(const char* data, size_t n)
    {
        while (n > 0 && ok()) {
            const ssize_t w = ::write(m_fd, data, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                m_failed = true;
                return;
            }
            data += w;
            n -= static_cast<size_t>(w);
            m_size += w;
        }
    }

    // The whole file in a buffer of its size + 8 zero bytes; null when empty or unreadable.
    Buffer readBack() const
    {
        if (!ok() || m_size <= 0 || m_size > INT32_MAX)
            return {};
        Buffer buffer(static_cast<size_t>(m_size) + 8);
        for (int64_t done = 0; buffer && done < m_size;) {
            const ssize_t r = ::pread(m_fd, buffer.get() + done, static_cast<size_t>(m_size - done), done);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return {};
            done += r;
        }
        return buffer;
    }

private:
    int m_fd = -1;
    bool m_failed = false;
    int64_t m_size = 0;
};

class Download
{
public:
    Download(const std::string& address, DownloadReceiver& receiver, int64_t unannouncedLimit)
        : m_address(address)
        , m_receiver(receiver)
        , m_unannouncedLimit(unannouncedLimit)
    {
    }

    void run()
    {
        Buffer data;
        int32_t size = 0;
        if (fetch(&data, &size) && data) {
            send([&] { m_receiver.Finished(m_address, data.get(), size); });
            return;
        }
        if (m_length > 0 && m_done < m_length && m_failure.empty() && m_receiver.IsWindow())
            m_failure = "the server sent " + std::to_string(m_done) + " of the " + std::to_string(m_length) +
                        " bytes it announced";
        if (!m_failure.empty())
            TraceWrite(("Module:DownloadWorker,Download of " + m_address + " failed: " + m_failure + "\r\n").c_str());
        send([&] { m_receiver.Error(m_address); });
    }

private:
    enum class Phase { Headers, Proxy, Body, Failed };

    template <typename F> bool send(F&& f)
    {
        if (!m_receiver.IsWindow())
            return false;
        f();
        return true;
    }

    bool fetch(Buffer* data, int32_t* size)
    {
        CurlSession session;
        if (!session)
            return false;
        CURL* curl = session.handle();
        curl_easy_setopt(curl, CURLOPT_URL, m_address.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, program_invocation_short_name);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kSocketReadSize);
        // The announced length is judged by our own rules (a bad one means "not announced"), so
        // libcurl must not refuse it; the body then ends where the server closes the connection.
        curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_slist* headers = curl_slist_append(nullptr, "Connection: close");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> freeHeaders(headers, curl_slist_free_all);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Download::onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Download::onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Download::onTick);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

        CURLcode rc = performWithRetry(curl);
        settle(rc);
        if (m_phase == Phase::Proxy) {
            std::string user;
            std::string password;
            if (!send([&] { m_receiver.ProxyValidate(m_address, user, password); }))
                return false;
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str());
            m_proxyRetried = true;
            m_phase = Phase::Headers;
            rc = performWithRetry(curl);
            settle(rc);
        }
        if (m_phase != Phase::Body)
            return false;
        return finishBody(rc, data, size);
    }

    // An empty body never reaches onBody: its headers are judged once the transfer ended.
    void settle(CURLcode rc)
    {
        if (m_phase == Phase::Headers && !m_status.empty() && rc == CURLE_OK)
            beginBody();
    }

    CURLcode performWithRetry(CURL* curl)
    {
        resetResponse();
        CURLcode rc = curl_easy_perform(curl);
        // One more try after a second when the server could not be reached at all.
        const bool unreached = rc == CURLE_COULDNT_CONNECT || (rc == CURLE_OPERATION_TIMEDOUT && m_status.empty());
        if (unreached && m_phase == Phase::Headers && !m_retried) {
            m_retried = true;
            for (int i = 0; i < 20; ++i) {
                if (!m_receiver.IsWindow())
                    return rc;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            resetResponse();
            rc = curl_easy_perform(curl);
        }
        // The tunnel of an https address through a proxy answers 407 before any response.
        long connectCode = 0;
        if (rc != CURLE_OK && m_status.empty() && !m_proxyRetried &&
            curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK && connectCode == 407) {
            m_status = "407";
            m_phase = Phase::Proxy;
        }
        return rc;
    }

    void resetResponse()
    {
        m_status.clear();
        m_lastModified.clear();
        m_contentLength.clear();
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* d = static_cast<Download*>(self);
        const std::string_view line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            // Each response (a redirect, a proxy's tunnel answer) starts afresh.
            d->resetResponse();
            d->m_status = StatusCodeText(line);
        } else {
            HeaderValue(line, "Last-Modified", &d->m_lastModified);
            HeaderValue(line, "Content-Length", &d->m_contentLength);
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* d = static_cast<Download*>(self);
        const size_t n = size * count;
        if (d->m_phase == Phase::Headers) {
            // A redirect's or a 1xx answer's body is not ours; the final response is judged once.
            if (d->m_status == "407" && !d->m_proxyRetried) {
                d->m_phase = Phase::Proxy;
                return 0;
            }
            d->beginBody();
        }
        if (d->m_phase != Phase::Body)
            return 0;
        return d->takeBytes(data, n) ? n : 0;
    }

    static int onTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // A window that went away cancels the transfer within a tick.
        return static_cast<Download*>(self)->m_receiver.IsWindow() ? 0 : 1;
    }

    void beginBody()
    {
        m_phase = Phase::Failed;
        if (m_status == "407" && !m_proxyRetried) {
            m_phase = Phase::Proxy;
            return;
        }
        if (m_status != "200")
            return;
        int go = 0;
        if (!send([&] { go = m_receiver.CheckTime(m_address, m_lastModified); }) || go == 0)
            return;
        if (!send([&] { m_receiver.StartDownload(m_address); }))
            return;
        const AnnouncedLength announced = ParseContentLength(m_contentLength);
        if (announced.kind == AnnouncedLength::TooLarge) {
            m_failure = "the announced length " + m_contentLength + " is too large";
            return;
        }
        m_length = announced.value;
        if (m_length > 0) {
            m_buffer = Buffer(static_cast<size_t>(m_length) + 8);
            if (!m_buffer)
                return;
            m_blockEnd = std::min(m_length, kDownloadBlockSize);
        } else {
            m_file = std::make_unique<AnonymousTempFile>();
            if (!m_file->ok())
                return;
            // Nothing else ends a body that never ends: the file is read back whole, so it may grow
            // only as far as the window can take it and the disk can hold it.
            m_fileLimit = m_unannouncedLimit;
            if (const int64_t space = m_file->freeSpace(); space >= 0)
                m_fileLimit = std::min(m_fileLimit, space);
        }
        m_phase = Phase::Body;
    }

    // False stops the transfer: the window went away, the file could not be written, or every
    // announced byte is in (bytes beyond the announced length are never read).
    bool takeBytes(const char* data, size_t n)
    {
        if (m_length == 0) {
            if (!m_receiver.IsWindow())
                return false;
            if (m_file->size() + static_cast<int64_t>(n) > m_fileLimit) {
                m_failure = "no length was announced and the body passed " + std::to_string(m_fileLimit) +
                            " bytes, the most that can be kept";
                return false;
            }
            m_file->append(data, n);
            const int32_t done = static_cast<int32_t>(std::min<int64_t>(m_file->size(), INT32_MAX));
            return m_file->ok() && send([&] { m_receiver.Progress(m_address, done, 0); });
        }
        while (n > 0) {
            if (m_done == m_length)
                return false;
            const size_t take = std::min(n, static_cast<size_t>(m_blockEnd - m_done));
            std::memcpy(m_buffer.get() + m_done, data, take);
            m_done += static_cast<int32_t>(take);
            data += take;
            n -= take;
            if (m_done == m_blockEnd) {
                if (!send([&] { m_receiver.Progress(m_address, m_done, m_length); }))
                    return false;
                m_blockEnd = m_done + std::min(m_length - m_done, kDownloadBlockSize);
            }
        }
        return true;
    }

    bool finishBody(CURLcode rc, Buffer* data, int32_t* size)
    {
        if (m_length > 0) {
            if (m_done != m_length || !m_receiver.IsWindow())
                return false;
            *data = std::move(m_buffer);
            *size = m_length;
            return true;
        }
        // Without a length only a transfer that ended cleanly is complete.
        if (rc != CURLE_OK || !m_file->ok())
            return false;
        *data = m_file->readBack();
        *size = static_cast<int32_t>(m_file->size());
        return static_cast<bool>(*data);
    }

    const std::string m_address;
    DownloadReceiver& m_receiver;
    const int64_t m_unannouncedLimit;
    int64_t m_fileLimit = 0;
    std::string m_failure; // why the download failed, where the user could not guess it
    Phase m_phase = Phase::Headers;
    bool m_retried = false;
    bool m_proxyRetried = false;
    std::string m_status;
    std::string m_lastModified;
    std::string m_contentLength;
    int32_t m_length = 0;
    int32_t m_done = 0;
    int32_t m_blockEnd = 0;
    Buffer m_buffer;
    std::unique_ptr<AnonymousTempFile> m_file;
};

} // namespace

void RunDownload(const std::string& address, DownloadReceiver& receiver, int64_t unannouncedLimit)
{
    Download(address, receiver, unannouncedLimit).run();
}
