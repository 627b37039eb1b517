// https://url.spec.whatwg.org/#application/x-www-form-urlencoded
#include "shell/support/percent_encoding.hpp"
#include "shell/support/url.hpp"
#include "shell/support/utf8.hpp"

namespace shell::url {
namespace {

// '+' turns into a space before escapes are decoded, so "a+b%2B" gives "a b+"; the decoded bytes
// then pass through utf8::sanitize.
std::string decode_part(std::string_view part) {
    std::string bytes(part);
    for (char& c : bytes) {
        if (c == '+') c = ' ';
    }
    return utf8::sanitize(percent_decode(bytes));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // The <= lets an input ending in '&' produce a last empty sequence, skipped like the one in
    // "&&"; empty input yields no pairs.
    while (start <= input.size()) {
        size_t amp = input.find('&', start);
        if (amp == std::string_view::npos) amp = input.size();
        std::string_view sequence = input.substr(start, amp - start);
        start = amp + 1;
        if (sequence.empty()) continue;
        size_t eq = sequence.find('=');
        // Only the first '=' splits: "a=b=c" gives ("a", "b=c"), and "a" gives ("a", "").
        std::string_view name = sequence.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? "" : sequence.substr(eq + 1);
        pairs.emplace_back(decode_part(name), decode_part(value));
    }
    return pairs;
}

std::string form_urlencoded_encode(std::string_view text) {
    return percent_encode(utf8::sanitize(text), EncodeSet::form_urlencoded, SpaceAs::plus);
}

std::string form_urlencoded_serialize(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Every pair gets '=', even with an empty value: ("a b", "") gives "a+b=".
        if (!out.empty()) out += '&';
        out += form_urlencoded_encode(name);
        out += '=';
        out += form_urlencoded_encode(value);
    }
    return out;
}

}  // namespace shell::url
