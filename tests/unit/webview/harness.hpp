#pragma once
// What the web-view tests share: a loopback HTTP server that serves fixture pages and records what
// pages report back, waits with deadlines, and a temporary folder.

#include <libsoup/soup.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/webview/web_context.hpp"

namespace shell::webview::test {

struct Page {
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Serves pages by path; a POST to /report/<name> records its body under <name>.
class TestServer {
  public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    void add(std::string path, Page page) { pages_[std::move(path)] = std::move(page); }
    std::string url(std::string_view path) const;  // "http://127.0.0.1:<port><path>"

    const std::vector<std::string>& reports(const std::string& name) { return reports_[name]; }
    // Every GET path the server saw, in order, with the Cookie header it carried.
    const std::vector<std::pair<std::string, std::string>>& requests() const { return requests_; }
    bool saw(std::string_view path) const;

  private:
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                       gpointer self) noexcept;

    SoupServer* server_ = nullptr;
    uint16_t port_ = 0;
    std::map<std::string, Page> pages_;
    std::map<std::string, std::vector<std::string>> reports_;
    std::vector<std::pair<std::string, std::string>> requests_;
};

// Iterates the default main context until `done` holds or the deadline passes; true when it holds.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Lets the web process catch up: evaluates a script and waits for its answer.
void round_trip(WebKitWebView* view);

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A page that reports with report(name, text) to the origin it came from.
std::string page(std::string_view body);

// A web context over `dir` whose assets are `assets` (path → text).
std::unique_ptr<WebContext> make_context(const std::filesystem::path& dir,
                                         std::map<std::string, std::string> assets = {});

}  // namespace shell::webview::test
