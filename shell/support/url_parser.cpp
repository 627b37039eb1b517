// https://url.spec.whatwg.org/#concept-basic-url-parser, without state override.
#include <cstddef>

#include "shell/support/host.hpp"
#include "shell/support/percent_encoding.hpp"
#include "shell/support/url.hpp"
#include "shell/support/utf8.hpp"

namespace shell::url {
namespace {

// Sentinel that at() returns for any position outside the input. Decoded scalars never exceed
// 0x10FFFF, so it cannot collide with a real code point.
constexpr char32_t kEof = 0xFFFFFFFF;

// Each value selects one handler in run_state. A handler may change state_ and move p_ back so
// that the same code point is read again in the new state.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

bool is_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
char32_t to_lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Lowercases only a, so b must already be lowercase: ieq("%2E", "%2e") is true, but ieq("%2e",
// "%2E") is false.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (to_lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
            return false;
    }
    return true;
}

bool is_single_dot(std::string_view s) {
    return s == "." || ieq(s, "%2e");
}

// Accepts ".." and its percent-encoded spellings in any case, for example "%2E." or ".%2e".
bool is_double_dot(std::string_view s) {
    return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

// Exactly two bytes, an ASCII letter then ':' or '|'. "C|" qualifies; "C:/" does not, because its
// size is 3.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// Strips leading and trailing C0 controls and spaces, and drops every tab and newline.
std::u32string preprocess(std::string_view input) {
    // Sanitizing first gives decode the valid UTF-8 it requires; invalid bytes arrive as U+FFFD.
    const std::vector<char32_t> all = utf8::decode(utf8::sanitize(input));
    size_t begin = 0;
    size_t end = all.size();
    while (begin < end && all[begin] <= 0x20) ++begin;
    while (end > begin && all[end - 1] <= 0x20) --end;
    std::u32string out;
    out.reserve(end - begin);
    // Tabs and line breaks are dropped anywhere, not only at the ends: "ht\ttp" becomes "http".
    for (size_t i = begin; i < end; ++i) {
        if (all[i] != '\t' && all[i] != '\n' && all[i] != '\r') out += all[i];
    }
    return out;
}

// Counts every byte that is not a continuation byte (10xxxxxx), so on valid UTF-8 it equals the
// scalar count: a two-byte character counts as 1. authority() uses it to rewind p_ over code
// points it has buffered as UTF-8.
size_t code_point_count(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

// A single-use state machine. Each handler consumes at(p_), may change state_ and p_, and shares
// the scratch buffer_ with the states that follow. run() advances p_ by one after every step.
class Parser {
  public:
    // base may be null, and the parser does not own it; the input is preprocessed once here.
    Parser(std::string_view input, const Url* base) : in_(preprocess(input)), base_(base) {}

    // The loop also runs one step at p_ == size, where at() yields kEof, so every state sees an
    // end marker. A handler that moves p_ back on kEof makes the loop feed kEof again to the new
    // state. The first failing step aborts the whole parse.
    Result<Url> run() {
        for (p_ = 0;; ++p_) {
            auto step = run_state(at(p_));
            if (!step) return failf("invalid URL: {}", step.error().text());
            if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
        }
        url_.reserialize();
        return std::move(url_);
    }

  private:
    // Any index outside [0, size), negative ones included, reads as kEof.
    char32_t at(std::ptrdiff_t i) const {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(in_.size()) ? in_[i] : kEof;
    }
    // Peeks k+1 places past the current code point without consuming it.
    char32_t remaining(std::ptrdiff_t k = 0) const { return at(p_ + 1 + k); }
    bool special() const { return url_.is_special(); }
    // A backslash counts as a slash only for special schemes, so the answer depends on the scheme
    // already stored in url_.
    bool is_slash(char32_t c) const { return c == '/' || (special() && c == '\\'); }
    bool ends_component(char32_t c) const {
        return c == kEof || c == '?' || c == '#' || is_slash(c);
    }

    // https://url.spec.whatwg.org/#start-with-a-windows-drive-letter, from position i.
    bool starts_with_windows_drive_letter(std::ptrdiff_t i) const {
        char32_t a = at(i);
        char32_t b = at(i + 1);
        if (!is_alpha(a) || (b != ':' && b != '|')) return false;
        char32_t c = at(i + 2);
        return c == kEof || c == '/' || c == '\\' || c == '?' || c == '#';
    }

    // A file URL whose only segment is a normalized drive letter keeps it, so ".." can never climb
    // above "C:". An empty path stays empty.
    void shorten_path() {
        auto& path = url_.path_segments_;
        if (url_.scheme_ == "file" && path.size() == 1 &&
            is_normalized_windows_drive_letter(path[0]))
            return;
        if (!path.empty()) path.pop_back();
    }

    // Copies userinfo, host and port only; callers set the scheme and the path.
    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }

    // Sets the query to present but empty, which differs from absent. query() appends through
    // *query_, so this must run before the query state.
    void begin_query() {
        url_.query_ = "";
        state_ = State::query;
    }
    void begin_fragment() {
        url_.fragment_ = "";
        state_ = State::fragment;
    }

    Result<> run_state(char32_t c) {
        switch (state_) {
            case State::scheme_start:
                return scheme_start(c);
            case State::scheme:
                return scheme(c);
            case State::no_scheme:
                return no_scheme(c);
            case State::special_relative_or_authority:
                return special_relative_or_authority(c);
            case State::path_or_authority:
                return path_or_authority(c);
            case State::relative:
                return relative(c);
            case State::relative_slash:
                return relative_slash(c);
            case State::special_authority_slashes:
                return special_authority_slashes(c);
            case State::special_authority_ignore_slashes:
                return special_authority_ignore(c);
            case State::authority:
                return authority(c);
            case State::host:
                return host(c);
            case State::port:
                return port(c);
            case State::file:
                return file(c);
            case State::file_slash:
                return file_slash(c);
            case State::file_host:
                return file_host(c);
            case State::path_start:
                return path_start(c);
            case State::path:
                return path(c);
            case State::opaque_path:
                return opaque_path(c);
            case State::query:
                return query(c);
            case State::fragment:
                return fragment(c);
        }
        // Reached only for a value outside the enum; it does nothing.
        return {};
    }

    // For a non-letter, p_ steps back so that no_scheme sees the same code point.
    Result<> scheme_start(char32_t c) {
        if (is_alpha(c)) {
            buffer_ += static_cast<char>(to_lower(c));
            state_ = State::scheme;
        } else {
            state_ = State::no_scheme;
            --p_;
        }
        return {};
    }

    // Scheme characters are lowercased into buffer_, so "HTTP:" stores "http".
    Result<> scheme(char32_t c) {
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_ += static_cast<char>(to_lower(c));
            return {};
        }
        // Anything but ':' means the input had no scheme after all. For "foo/bar" the '/' clears
        // the buffer, and setting p_ to -1 makes run's increment restart the whole input at index
        // 0 in no_scheme.
        if (c != ':') {
            buffer_.clear();
            state_ = State::no_scheme;
            p_ = -1;  // start over from the first code point
            return {};
        }
        url_.scheme_ = std::move(buffer_);
        // A moved-from std::string is valid but unspecified, so the buffer is cleared to restore a
        // known empty state.
        buffer_.clear();
        if (url_.scheme_ == "file") {
            state_ = State::file;
        } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state_ = State::special_relative_or_authority;
        } else if (special()) {
            state_ = State::special_authority_slashes;
        } else if (remaining() == '/') {
            state_ = State::path_or_authority;
            ++p_;
        } else {
            url_.opaque_path_ = true;
            state_ = State::opaque_path;
        }
        return {};
    }

    Result<> no_scheme(char32_t c) {
        // With no base there is nothing to resolve against. A base with an opaque path accepts
        // only fragment-only input, such as "#x".
        if (!base_ || (base_->opaque_path_ && c != '#')) return fail("relative URL without a base");
        if (base_->opaque_path_) {
            url_.scheme_ = base_->scheme_;
            url_.opaque_path_ = true;
            url_.opaque_path_text_ = base_->opaque_path_text_;
            url_.query_ = base_->query_;
            begin_fragment();
        } else {
            // Otherwise the same code point is read again, relative to a file or a non-file base.
            state_ = base_->scheme_ == "file" ? State::file : State::relative;
            --p_;
        }
        return {};
    }

    Result<> special_relative_or_authority(char32_t c) {
        // "//" leads straight to the authority, and ++p_ consumes the second slash. Anything else
        // is reprocessed as a relative reference.
        if (c == '/' && remaining() == '/') {
            state_ = State::special_authority_ignore_slashes;
            ++p_;
        } else {
            state_ = State::relative;
            --p_;
        }
        return {};
    }

    Result<> path_or_authority(char32_t c) {
        if (c == '/') {
            state_ = State::authority;
        } else {
            state_ = State::path;
            --p_;
        }
        return {};
    }

    // The scheme always comes from the base. A slash defers to relative_slash; otherwise
    // authority, path and query are inherited. A '?' replaces the query, a '#' keeps it and adds a
    // fragment, and kEof keeps everything. Any other code point drops the query and the last
    // segment, so "c" against path /a/b yields /a/c.
    Result<> relative(char32_t c) {
        url_.scheme_ = base_->scheme_;
        if (is_slash(c)) {
            state_ = State::relative_slash;
            return {};
        }
        copy_authority_from_base();
        url_.path_segments_ = base_->path_segments_;
        url_.query_ = base_->query_;
        if (c == '?') {
            begin_query();
        } else if (c == '#') {
            begin_fragment();
        } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::path;
            --p_;
        }
        return {};
    }

    Result<> relative_slash(char32_t c) {
        if (is_slash(c)) {
            state_ = special() ? State::special_authority_ignore_slashes : State::authority;
        } else {
            copy_authority_from_base();
            state_ = State::path;
            --p_;
        }
        return {};
    }

    // Moves on to the authority either way. With "//" the second slash is consumed; otherwise c is
    // reprocessed.
    Result<> special_authority_slashes(char32_t c) {
        state_ = State::special_authority_ignore_slashes;
        if (c == '/' && remaining() == '/') {
            ++p_;
        } else {
            --p_;
        }
        return {};
    }

    // Skips any run of '/' or '\\' before the authority.
    Result<> special_authority_ignore(char32_t c) {
        if (c != '/' && c != '\\') {
            state_ = State::authority;
            --p_;
        }
        return {};
    }

    // The first ':' across the whole authority divides username from password. The flag survives
    // flushes, so a later ':' is encoded into the password. Bytes are encoded one at a time into
    // whichever part is current.
    void flush_userinfo() {
        for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
            target += percent_encode(std::string_view(&b, 1), EncodeSet::userinfo);
        }
        buffer_.clear();
    }

    // Code points are buffered until '@' or the end of the component. Only text after the last '@'
    // remains in buffer_, so that is what the host state rereads.
    Result<> authority(char32_t c) {
        if (c == '@') {
            // On a repeated '@', the literal text "%40" is placed before the next part, so the
            // earlier '@' survives inside the credentials.
            if (at_sign_seen_) buffer_.insert(0, "%40");
            at_sign_seen_ = true;
            flush_userinfo();
        } else if (ends_component(c)) {
            // "user@" followed by nothing is rejected.
            if (at_sign_seen_ && buffer_.empty()) return fail("credentials without a host");
            // Rewinds over the buffered code points plus the delimiter. After "ab" with the '/' at
            // index x+2, p_ becomes x-1, and run's increment lands on 'a' at x, now in the host
            // state.
            p_ -= static_cast<std::ptrdiff_t>(code_point_count(buffer_)) + 1;
            buffer_.clear();
            state_ = State::host;
        } else {
            utf8::append(buffer_, c);
        }
        return {};
    }

    Result<> set_host_from_buffer() {
        // A special scheme parses the host as special; any other scheme parses it as opaque. On
        // failure the error is passed on and buffer_ is left as is.
        auto parsed = parse_host(buffer_, special() ? HostKind::special : HostKind::opaque);
        if (!parsed) return fail(parsed.error());
        url_.host_ = std::move(*parsed);
        buffer_.clear();
        return {};
    }

    Result<> host(char32_t c) {
        // Inside brackets a ':' belongs to the host, so "[::1]" is buffered whole; outside them a
        // ':' ends the host and starts the port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return fail("missing host");
            auto ok = set_host_from_buffer();
            if (!ok) return ok;
            state_ = State::port;
        } else if (ends_component(c)) {
            // Steps back so that path_start sees the delimiter itself. Only special schemes
            // require a non-empty host.
            --p_;
            if (special() && buffer_.empty()) return fail("missing host");
            auto ok = set_host_from_buffer();
            if (!ok) return ok;
            state_ = State::path_start;
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            utf8::append(buffer_, c);
        }
        return {};
    }

    // Digits are buffered; a non-digit that does not end the component ("h:8a") fails.
    Result<> port(char32_t c) {
        if (is_digit(c)) {
            buffer_ += static_cast<char>(c);
            return {};
        }
        if (!ends_component(c)) return fail("invalid port");
        // An empty port, as in "h:/", leaves the port unchanged.
        if (!buffer_.empty()) {
            uint32_t value = 0;
            for (char d : buffer_) {
                // The check after each digit keeps value within uint32_t and still allows leading
                // zeros: "000080" becomes 80.
                value = value * 10 + static_cast<uint32_t>(d - '0');
                if (value > 65535) return fail("port out of range");
            }
            auto port = static_cast<uint16_t>(value);
            if (default_port(url_.scheme_) == port) {
                url_.port_.reset();
            } else {
                url_.port_ = port;
            }
            buffer_.clear();
        }
        state_ = State::path_start;
        --p_;
        return {};
    }

    // The host starts out empty. Without a file base the input becomes a path from scratch. With a
    // file base, the host, path and query are inherited as in relative().
    Result<> file(char32_t c) {
        url_.scheme_ = "file";
        url_.host_ = "";
        if (c == '/' || c == '\\') {
            state_ = State::file_slash;
            return {};
        }
        if (!base_ || base_->scheme_ != "file") {
            state_ = State::path;
            --p_;
            return {};
        }
        url_.host_ = base_->host_;
        url_.path_segments_ = base_->path_segments_;
        url_.query_ = base_->query_;
        if (c == '?') {
            begin_query();
        } else if (c == '#') {
            begin_fragment();
        } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(p_)) {
                shorten_path();
            } else {
                url_.path_segments_.clear();
            }
            state_ = State::path;
            --p_;
        }
        return {};
    }

    Result<> file_slash(char32_t c) {
        if (c == '/' || c == '\\') {
            state_ = State::file_host;
            return {};
        }
        if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(p_) && !base_->path_segments_.empty() &&
                is_normalized_windows_drive_letter(base_->path_segments_[0])) {
                url_.path_segments_.push_back(base_->path_segments_[0]);
            }
        }
        state_ = State::path;
        --p_;
        return {};
    }

    Result<> file_host(char32_t c) {
        if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
            utf8::append(buffer_, c);
            return {};
        }
        --p_;
        if (is_windows_drive_letter(buffer_)) {
            // The buffer is kept: the path state takes it as the drive letter.
            state_ = State::path;
        } else if (buffer_.empty()) {
            url_.host_ = "";
            state_ = State::path_start;
        } else {
            auto ok = set_host_from_buffer();
            if (!ok) return ok;
            // The host "localhost" is stored as the empty host.
            if (url_.host_ == "localhost") url_.host_ = "";
            state_ = State::path_start;
        }
        return {};
    }

    // For special schemes the path always starts here, consuming a leading slash or reprocessing
    // c. For other schemes only '/' is consumed; '?' and '#' skip the path, and kEof leaves it
    // empty.
    Result<> path_start(char32_t c) {
        if (special()) {
            state_ = State::path;
            if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
            begin_query();
        } else if (c == '#') {
            begin_fragment();
        } else if (c != kEof) {
            state_ = State::path;
            if (c != '/') --p_;
        }
        return {};
    }

    // Each code point is percent-encoded into buffer_ until a delimiter closes the segment.
    Result<> path(char32_t c) {
        if (!(ends_component(c))) {
            append_percent_encoded(buffer_, c, EncodeSet::path);
            return {};
        }
        auto& segments = url_.path_segments_;
        // ".." removes the last segment. When it is not followed by a slash (end, '?' or '#'), an
        // empty segment is pushed so "/a/b/.." yields "/a/". "/a/./b" pushes nothing for "." and
        // yields "/a/b".
        if (is_double_dot(buffer_)) {
            shorten_path();
            if (!is_slash(c)) segments.emplace_back();
        } else if (is_single_dot(buffer_)) {
            if (!is_slash(c)) segments.emplace_back();
        } else {
            // Only the first segment of a file URL is normalized: "C|" becomes "C:".
            if (url_.scheme_ == "file" && segments.empty() && is_windows_drive_letter(buffer_))
                buffer_[1] = ':';
            segments.push_back(std::move(buffer_));
        }
        buffer_.clear();
        if (c == '?') begin_query();
        if (c == '#') begin_fragment();
        return {};
    }

    // The text after the scheme is kept almost verbatim; only the c0_control set is encoded, until
    // '?' or '#'.
    Result<> opaque_path(char32_t c) {
        if (c == '?') {
            begin_query();
        } else if (c == '#') {
            begin_fragment();
        } else if (c == ' ') {
            // A space before the query or fragment is escaped so that it survives a round trip.
            char32_t next = remaining();
            url_.opaque_path_text_ += next == '?' || next == '#' ? "%20" : " ";
        } else if (c != kEof) {
            append_percent_encoded(url_.opaque_path_text_, c, EncodeSet::c0_control);
        }
        return {};
    }

    // The query is buffered raw and encoded in one piece at '#' or the end, with the set chosen by
    // whether the scheme is special. query_ was made present by begin_query.
    Result<> query(char32_t c) {
        if (c == kEof || c == '#') {
            auto set = special() ? EncodeSet::special_query : EncodeSet::query;
            *url_.query_ += percent_encode(buffer_, set);
            buffer_.clear();
            if (c == '#') begin_fragment();
        } else {
            utf8::append(buffer_, c);
        }
        return {};
    }

    // The fragment runs to the end, so each code point is encoded as it arrives.
    Result<> fragment(char32_t c) {
        if (c != kEof) append_percent_encoded(*url_.fragment_, c, EncodeSet::fragment);
        return {};
    }

    // Preprocessed input that p_ indexes; p_ is signed so that it can step back to -1.
    std::u32string in_;
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    // Scratch space shared between states. Each state clears it when done, except file_host, which
    // leaves a drive letter for path().
    std::string buffer_;
    std::ptrdiff_t p_ = 0;
    // Flags for the authority and host states; each starts false and is set at most once per
    // parse.
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

// A fresh Parser for every call, so no state carries over between parses.
Result<Url> Url::parse(std::string_view input, const Url* base) {
    return Parser(input, base).run();
}

}  // namespace shell::url
