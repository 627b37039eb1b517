/*
 * Compiles glob text once into a token list shared through a shared_ptr, then matches subjects
 * byte by byte against it. compile turns each '[' into a class through parse_class, folds
 * consecutive stars into one run token, and makes '?' and every other byte a one-byte token; there
 * is no escape character, so a backslash is a literal. matches walks tokens and subject together,
 * remembering only the latest run to fall back to.
 */
#include "shell/acl/glob.hpp"

#include <utility>
#include <vector>

namespace shell::acl {

namespace {

struct Range {
    unsigned char low, high;
};

struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class } kind;
    unsigned char literal = 0;
    std::vector<Range> ranges;  // Class only
    bool negated = false;       // Class only

    // Runs answer true here, but matches deals with run tokens before it ever asks admits.
    bool admits(unsigned char c) const {
        switch (kind) {
            case Kind::Literal:
                return c == literal;
            case Kind::AnyOne:
                return true;
            case Kind::AnyRun:
                return true;
            case Kind::Class:
                break;
        }
        bool in = false;
        // A class admits a byte inside any of its ranges, with the answer flipped when negated.
        for (const Range& r : ranges) in = in || (c >= r.low && c <= r.high);
        return in != negated;
    }
};

// Parses the class that opens at text[i] == '['; i ends just past its ']'.
Result<Token> parse_class(std::string_view text, size_t& i) {
    Token t{Token::Kind::Class};
    size_t j = i + 1;
    // A '!' or '^' right after the '[' negates the class.
    if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
        t.negated = true;
        ++j;
    }
    const size_t first = j;
    // A ']' in the first member position is a member, so "[]a]" is the class of ']' and 'a'.
    while (j < text.size() && (text[j] != ']' || j == first)) {
        auto low = static_cast<unsigned char>(text[j]);
        auto high = low;
        // A '-' forms a range only when something other than ']' follows it, so "[a-]" holds 'a'
        // and '-'.
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
            high = static_cast<unsigned char>(text[j + 2]);
            j += 2;
        }
        // A reversed range such as "[z-a]" is refused.
        if (high < low) return failf("invalid range in pattern `{}`", text);
        t.ranges.push_back({low, high});
        ++j;
    }
    // The text ended before a closing ']', as in "[abc".
    if (j >= text.size()) return failf("unterminated character class in pattern `{}`", text);
    i = j + 1;
    return t;
}

}  // namespace

struct GlobPattern::Compiled {
    std::string text;
    std::vector<Token> tokens;
};

GlobPattern::GlobPattern(std::shared_ptr<const Compiled> compiled)
    : compiled_(std::move(compiled)) {}

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
    auto c = std::make_shared<Compiled>();
    c->text = std::string(text);
    size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == '[') {
            auto cls = parse_class(text, i);
            // parse_class already moved i past the ']', hence continue rather than the ++i below.
            if (!cls) return fail(cls.error());
            c->tokens.push_back(std::move(*cls));
            continue;
        }
        if (ch == '*') {
            // Consecutive stars are one run.
            if (c->tokens.empty() || c->tokens.back().kind != Token::Kind::AnyRun)
                c->tokens.push_back({Token::Kind::AnyRun});
        } else if (ch == '?') {
            c->tokens.push_back({Token::Kind::AnyOne});
        } else {
            c->tokens.push_back({Token::Kind::Literal, static_cast<unsigned char>(ch)});
        }
        ++i;
    }
    return GlobPattern(std::move(c));
}

const std::string& GlobPattern::text() const {
    return compiled_->text;
}

// Greedy matching that backtracks only to the latest run: linear in practice, and never
// exponential, whatever the pattern.
bool GlobPattern::matches(std::string_view subject) const {
    const std::vector<Token>& tokens = compiled_->tokens;
    size_t t = 0, s = 0;
    // star equal to tokens.size() means no run has been seen yet, so a mismatch is final.
    size_t star = tokens.size(), resume = 0;
    while (s < subject.size()) {
        const auto c = static_cast<unsigned char>(subject[s]);
        // A run first matches nothing; its token and the subject position are recorded for falling
        // back. For "a*b" on "axb": 'a' matches, the run is recorded at s=1, 'x' fails against
        // 'b', so s becomes 2 with the run taking "x", and 'b' matches.
        if (t < tokens.size() && tokens[t].kind == Token::Kind::AnyRun) {
            star = t++;
            resume = s;
        } else if (t < tokens.size() && tokens[t].admits(c)) {
            ++t;
            ++s;
        } else if (star != tokens.size()) {
            // Falls back to just after the latest run, letting it swallow one more byte; earlier
            // runs are never revisited.
            t = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::Kind::AnyRun) ++t;
    // Trailing runs match the empty rest, so "main*" matches "main"; an empty pattern matches only
    // an empty subject.
    return t == tokens.size();
}

}  // namespace shell::acl
