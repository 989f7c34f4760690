#pragma once
// Servers on loopback ports of their own choosing, started by a test and stopped with it: the Python
// HTTP test server (http_test_server.py beside this file) and tinyproxy with Basic authentication.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class LocalProcess
{
public:
    LocalProcess() = default;
    LocalProcess(const LocalProcess&) = delete;
    LocalProcess& operator=(const LocalProcess&) = delete;
    ~LocalProcess() { stop(); }

    // Starts `argv`; with `readPort`, its first output line is the port it listens on.
    bool start(const std::vector<std::string>& argv, bool readPort)
    {
        int out[2];
        if (::pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            m_pid = -1;
            ::close(out[0]);
            return false;
        }
        if (readPort) {
            std::string line;
            char c;
            while (::read(out[0], &c, 1) == 1 && c != '\n')
                line += c;
            m_port = std::atoi(line.c_str());
        }
        m_out = out[0];
        return !readPort || m_port > 0;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
};

// The Python test server serving `root`; see http_test_server.py for its addresses.
class HttpTestServer
{
public:
    explicit HttpTestServer(const std::string& root)
    {
        m_process.start({"python3", std::string(ZEM_TESTS_SUPPORT_DIR) + "http_test_server.py", root}, true);
    }
    bool running() const { return m_process.port() > 0; }
    int port() const { return m_process.port(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

private:
    LocalProcess m_process;
};

// A temporary folder served by the test server; both go with the object.
class ServedFolder
{
public:
    ServedFolder()
    {
        char tmpl[] = "/tmp/zem-served-XXXXXX";
        if (const char* dir = ::mkdtemp(tmpl))
            root = dir;
        server = std::make_unique<HttpTestServer>(root);
    }
    ~ServedFolder()
    {
        server.reset();
        if (!root.empty())
            std::system(("rm -rf '" + root + "'").c_str());
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }

    std::string root;
    std::unique_ptr<HttpTestServer> server;
};

inline int FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(s);
    return port;
}

inline bool PortAnswers(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

// tinyproxy on loopback that lets a request through only with the user and password given.
class AuthProxy
{
public:
    AuthProxy(const std::string& folder, const std::string& user, const std::string& password)
    {
        const int port = FreeLoopbackPort();
        const std::string conf = folder + "/tinyproxy.conf";
        std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                            << "Allow 127.0.0.1\nBasicAuth " << user << " " << password << "\n"
                            << "DisableViaHeader Yes\nLogLevel Critical\n"
                            << (::geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "");
        if (!m_process.start({"tinyproxy", "-d", "-c", conf}, false))
            return;
        for (int i = 0; i < 100 && !PortAnswers(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (PortAnswers(port))
            m_process.setPort(port);
    }
    bool running() const { return m_process.port() > 0; }
    int port() const { return m_process.port(); }

private:
    LocalProcess m_process;
};

// Sets one environment variable for a scope (unset when `value` is null), and restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_had ? ::setenv(m_name.c_str(), m_old.c_str(), 1) : ::unsetenv(m_name.c_str()); }

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// Requests to the local servers must not leave through a proxy the machine happens to have set.
inline void ClearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
}
