// The handling of "vexa" links on arbitrary input: the link alone, as the query of a Gmail
// callback link, after the scheme, and as the deep-link service's JSON payload. Whatever the
// link, the program only ever loads a page on the hosted application's origin, and a callback
// carries only the OAuth pairs and one last "via=desktop".
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/support/url.hpp"
#include "src/logic/deep_links.hpp"

namespace {

using shell::url::Url;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Prints what failed along with the offending text, then aborts so the fuzzer records the input as
// a crash.
[[noreturn]] void invariant_failed(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "invariant failed: %.*s: %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Built once, on first use; a base that does not parse would make every check meaningless, so it
// aborts instead.
const Url& base() {
    static const Url url = [] {
        auto parsed = Url::parse("https://h.example/company-platform");
        if (!parsed) invariant_failed("fixed base does not parse", "");
        return *parsed;
    }();
    return url;
}

// The only query keys a callback may carry over from the link.
bool is_oauth_key(std::string_view name) {
    return name == "code" || name == "state" || name == "error" || name == "scope";
}

// Keeps the link's OAuth pairs in their order, duplicates included; a link without a query yields
// none.
Pairs oauth_pairs(const Url& link) {
    Pairs kept;
    for (auto& pair : shell::url::form_urlencoded_parse(link.query().value_or("")))
        if (is_oauth_key(pair.first)) kept.push_back(std::move(pair));
    return kept;
}

// Every '&'-separated part of the query but the last is an OAuth pair; the last is the marker.
void check_callback_query(const Url& link, const Url& callback) {
    if (!callback.query()) invariant_failed("callback without a query", callback.href());
    const std::string& query = *callback.query();
    constexpr std::string_view marker = "via=desktop";
    // "code=1&via=desktop" passes, and so does a bare "via=desktop"; "xvia=desktop" fails, because
    // the character before the marker must be '&'.
    if (!std::string_view(query).ends_with(marker) ||
        (query.size() > marker.size() && query[query.size() - marker.size() - 1] != '&'))
        invariant_failed("callback query does not end in one via=desktop", callback.href());
    // The head is the query minus "&via=desktop"; for a bare "via=desktop" the min keeps the
    // length at zero instead of wrapping.
    const std::string_view head(query.data(),
                                query.size() - std::min(query.size(), marker.size() + 1));
    size_t start = 0;
    // Runs only when something precedes the marker. For "code=1&&via=desktop" the head is
    // "code=1&", and its trailing empty part has no '=', so the check fails.
    while (query.size() > marker.size() && start <= head.size()) {
        const size_t end = std::min(head.find('&', start), head.size());
        const std::string_view part = head.substr(start, end - start);
        const size_t eq = part.find('=');
        if (eq == std::string_view::npos || !is_oauth_key(part.substr(0, eq)))
            invariant_failed("callback query has a pair it should not", callback.href());
        start = end + 1;
    }
    Pairs expected = oauth_pairs(link);
    expected.emplace_back("via", "desktop");
    // The decoded comparison also checks order and values: the link's OAuth pairs in order, then
    // exactly one via=desktop.
    if (shell::url::form_urlencoded_parse(query) != expected)
        invariant_failed("callback pairs differ from the link's OAuth pairs", callback.href());
    if (callback.fragment()) invariant_failed("callback keeps a fragment", callback.href());
    if (callback.path() != vexa::kGmailCallbackPath)
        invariant_failed("callback path", callback.href());
}

// The href must survive a second parse unchanged, so the string passed on names the same URL that
// was checked.
void check_reparse(const Url& url) {
    auto again = Url::parse(url.href());
    if (!again || again->href() != url.href())
        invariant_failed("target changes on a second parse", url.href());
}

void check_link(const Url& link) {
    // Only links that gmail_callback_url accepts are checked as callbacks; every link then goes
    // through deep_link_target as well.
    if (auto callback = vexa::gmail_callback_url(link, base())) {
        if (!(callback->origin() == base().origin()))
            invariant_failed("callback off the base's origin", callback->href());
        check_callback_query(link, *callback);
        check_reparse(*callback);
    }
    auto target = vexa::deep_link_target(link, base());
    if (!target) return;
    if (!(target->origin() == base().origin()))
        invariant_failed("target off the base's origin", target->href());
    // A link whose host is "open" must lead to exactly the base and nowhere below it.
    if (link.host() == std::optional<std::string>("open") && !(*target == base()))
        invariant_failed("open does not lead to the base", target->href());
    // A link that yields a target must carry the program's own scheme.
    if (link.scheme() != vexa::kDeepLinkScheme)
        invariant_failed("a link of another scheme is handled", link.href());
    check_reparse(*target);
    (void)vexa::ignoring_line(link);
}

// Input that does not parse as a URL has nothing to check.
void check_parsed(const shell::Result<Url>& parsed) {
    if (parsed) check_link(*parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_parsed(Url::parse(input));
    // The prefixes make the input the host and path, or the callback's query, so that arbitrary
    // bytes reach past the scheme check.
    check_parsed(Url::parse("vexa://" + input));
    check_parsed(Url::parse("vexa://gmail/callback?" + input));
    if (auto links = vexa::parse_opened_links(input)) {
        for (const Url& link : *links) check_link(link);
    }
    // The input is passed as the argument after the program path, as a second launch would pass
    // it; any link that comes back must have the program's scheme.
    if (auto link = vexa::second_launch_link({"/usr/bin/vexa", input})) {
        if (link->scheme() != vexa::kDeepLinkScheme) invariant_failed("second launch link", input);
        check_link(*link);
    }
    return 0;
}
