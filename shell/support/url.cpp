// The URL record: serialization, component access and origins.
#include "shell/support/url.hpp"

#include <fmt/format.h>

namespace shell::url {

// Makes a tuple origin; serialize and operator== use the port as given, so an origin with port 80
// and one with no port differ.
Origin Origin::tuple(std::string scheme, std::string host, std::optional<uint16_t> port) {
    Origin o;
    o.opaque_ = false;
    o.scheme_ = std::move(scheme);
    o.host_ = std::move(host);
    o.port_ = port;
    return o;
}

std::string Origin::serialize() const {
    if (opaque_) return "null";
    std::string out = scheme_ + "://" + host_;
    if (port_) out += fmt::format(":{}", *port_);
    return out;
}

bool operator==(const Origin& a, const Origin& b) {
    if (a.opaque_ || b.opaque_) return false;
    return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

bool Url::is_special() const {
    return is_special_scheme(scheme_);
}

std::optional<uint16_t> Url::port_or_default() const {
    if (port_) return port_;
    return default_port(scheme_);
}

// Each segment gets a leading '/', so segments ["a", ""] give "/a/" and no segments give "".
std::string Url::path() const {
    if (opaque_path_) return opaque_path_text_;
    std::string out;
    for (const std::string& segment : path_segments_) {
        out += '/';
        out += segment;
    }
    return out;
}

Origin Url::origin() const {
    // A blob URL takes the origin of the URL in its path, but only when that parses with http or
    // https; anything else, a failed parse included, is opaque.
    if (scheme_ == "blob") {
        auto inner = Url::parse(path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
            return inner->origin();
        }
        return Origin::opaque();
    }
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
        scheme_ == "ftp") {
        return Origin::tuple(scheme_, host_.value_or(""), port_);
    }
    // Every other scheme, file included, gets an opaque origin.
    return Origin::opaque();
}

void Url::set_query(std::optional<std::string> query) {
    query_ = std::move(query);
    // href_ is cached and compared by operator==, so every setter must refresh it.
    reserialize();
}

void Url::set_fragment(std::optional<std::string> fragment) {
    fragment_ = std::move(fragment);
    reserialize();
}

// https://url.spec.whatwg.org/#concept-url-serializer
void Url::reserialize() {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        // Credentials appear only if one of them is non-empty; an empty password drops the ':'
        // too.
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += '@';
        }
        out += *host_;
        if (port_) out += fmt::format(":{}", *port_);
    } else if (!opaque_path_ && path_segments_.size() > 1 && path_segments_[0].empty()) {
        // Keeps "//" at the start of the path from reading as an authority.
        out += "/.";
    }
    out += path();
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    href_ = std::move(out);
}

}  // namespace shell::url
