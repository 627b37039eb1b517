#pragma once
// The URL record and the basic URL parser of the WHATWG URL Standard
// (https://url.spec.whatwg.org/), with origins and the application/x-www-form-urlencoded format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/support/error.hpp"

namespace shell::url {

// https://url.spec.whatwg.org/#origin — a tuple origin, or an opaque one. Two opaque origins never
// compare equal (not even an opaque origin with itself), so operator== is false for them.
class Origin {
  public:
    static Origin opaque() { return Origin(); }
    static Origin tuple(std::string scheme, std::string host, std::optional<uint16_t> port);

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }       // serialized host
    std::optional<uint16_t> port() const { return port_; }  // null when the scheme's default

    // https://html.spec.whatwg.org/#ascii-serialisation-of-an-origin ("null" when opaque).
    std::string serialize() const;

    friend bool operator==(const Origin& a, const Origin& b);

  private:
    bool opaque_ = true;
    std::string scheme_;
    std::string host_;
    std::optional<uint16_t> port_;
};

class Url {
  public:
    // https://url.spec.whatwg.org/#concept-basic-url-parser without a state override. The
    // error text names the fault (for example "invalid URL: relative URL without a base").
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    const std::string& href() const { return href_; }      // the serialization
    const std::string& scheme() const { return scheme_; }  // lower case, without ':'
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // The serialized host ("example.com", "127.0.0.1", "[::1]", "" for an empty host);
    // nullopt when the URL has no host.
    const std::optional<std::string>& host() const { return host_; }
    std::optional<uint16_t> port() const { return port_; }  // nullopt when absent or default
    std::optional<uint16_t> port_or_default() const;
    std::string path() const;  // the URL path serializer's result ("/a/b", or the opaque path)
    const std::optional<std::string>& query() const { return query_; }        // without '?'
    const std::optional<std::string>& fragment() const { return fragment_; }  // without '#'
    bool is_special() const;

    Origin origin() const;

    // Replaces the query (already percent-encoded as the caller wants it) and re-serializes.
    void set_query(std::optional<std::string> query);
    void set_fragment(std::optional<std::string> fragment);

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  private:
    friend class Parser;
    void reserialize();

    std::string href_;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<uint16_t> port_;
    std::vector<std::string> path_segments_;
    std::string opaque_path_text_;
    bool opaque_path_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// https://url.spec.whatwg.org/#default-port (nullopt for schemes without one).
std::optional<uint16_t> default_port(std::string_view scheme);

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme);

// https://url.spec.whatwg.org/#concept-urlencoded-parser — name/value pairs, '+' as space,
// percent escapes decoded, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input);

// https://url.spec.whatwg.org/#concept-urlencoded-serializer (UTF-8; ' ' as '+').
std::string form_urlencoded_serialize(
    const std::vector<std::pair<std::string, std::string>>& pairs);

// One name or value in the application/x-www-form-urlencoded byte serialization.
std::string form_urlencoded_encode(std::string_view text);

}  // namespace shell::url
