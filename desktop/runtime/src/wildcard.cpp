/*
 * Compiles glob patterns or star-only patterns into a token list and matches byte strings against
 * that list. compile_glob understands '*', '?', bracket classes and backslash escapes, while
 * compile_star understands only '*'. Both fold a run of stars into one any_run token. matches
 * walks the tokens and the text together and, on a mismatch, goes back to the last any_run.
 * LabelPattern::compile and star_matches are thin wrappers around the two compilers.
 */
#include "tavro/runtime/wildcard.hpp"

#include <cstddef>

namespace tavro::runtime {
namespace {

using Token = Wildcard::Token;
using Kind = Wildcard::Token::Kind;

Token token_of(Kind kind, char byte = 0) {
    Token token;
    token.kind = kind;
    token.byte = byte;
    return token;
}

Error glob_error(std::string_view source, std::string_view what) {
    return Error{ErrorCode::label_pattern, "invalid pattern \"" + std::string(source) + "\": " + std::string(what)};
}

// Tells whether one token takes byte c. any_run always answers false, because matches handles
// stars itself.
bool accepts(const Token& token, char c) {
    switch (token.kind) {
        case Kind::byte:
            return token.byte == c;
        case Kind::any_byte:
            return true;
        case Kind::byte_class: {
            const auto u = static_cast<unsigned char>(c);
            bool inside = false;
            // ranges holds pairs of low and high bytes, compared as unsigned. For example, "[a-c]"
            // stores 'a' and 'c' and accepts 'b'. The negated flag flips the result.
            for (std::size_t i = 0; i + 1 < token.ranges.size(); i += 2) {
                inside = inside || (static_cast<unsigned char>(token.ranges[i]) <= u &&
                                    u <= static_cast<unsigned char>(token.ranges[i + 1]));
            }
            return inside != token.negated;
        }
        case Kind::any_run:
            return false;
    }
    return false;
}

// The class that begins after '[' at position i; i ends after its ']'.
Result<Token> parse_class(std::string_view source, std::size_t& i) {
    Token token = token_of(Kind::byte_class);
    // Either '!' or '^' directly after '[' negates the class.
    if (i < source.size() && (source[i] == '!' || source[i] == '^')) {
        token.negated = true;
        ++i;
    }
    const std::size_t first = i;
    // A ']' as the first member is taken literally, so "[]a]" holds ']' and 'a'.
    while (i < source.size() && (source[i] != ']' || i == first)) {
        const char low = source[i];
        char high = low;
        // A '-' right before ']' is a literal member, so "[a-]" holds 'a' and '-'.
        if (i + 2 < source.size() && source[i + 1] == '-' && source[i + 2] != ']') {
            high = source[i + 2];
            if (static_cast<unsigned char>(high) < static_cast<unsigned char>(low)) {
                return std::unexpected(glob_error(source, "a range runs backwards"));
            }
            i += 2;
        }
        token.ranges.push_back(low);
        token.ranges.push_back(high);
        ++i;
    }
    // This is reached when the pattern ends before the closing ']'.
    if (i >= source.size()) return std::unexpected(glob_error(source, "a class is not closed"));
    ++i;  // the ']'
    return token;
}

}  // namespace

Result<Wildcard> Wildcard::compile_glob(std::string_view source) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < source.size();) {
        const char c = source[i++];
        if (c == '*') {
            // Stars that follow each other become a single any_run, which gives matches fewer
            // stars to go back through.
            if (tokens.empty() || tokens.back().kind != Kind::any_run) tokens.push_back(token_of(Kind::any_run));
        } else if (c == '?') {
            tokens.push_back(token_of(Kind::any_byte));
        } else if (c == '[') {
            auto token = parse_class(source, i);
            if (!token) return std::unexpected(token.error());
            tokens.push_back(std::move(*token));
        } else if (c == '\\') {
            // A backslash at the very end is an error. Otherwise the next byte is literal, so the
            // pattern \* matches only '*'.
            if (i >= source.size()) return std::unexpected(glob_error(source, "it ends in an escape"));
            tokens.push_back(token_of(Kind::byte, source[i++]));
        } else {
            tokens.push_back(token_of(Kind::byte, c));
        }
    }
    return Wildcard(std::string(source), std::move(tokens));
}

// Every byte other than '*' is literal, so compiling cannot fail.
Wildcard Wildcard::compile_star(std::string_view source) {
    std::vector<Token> tokens;
    tokens.reserve(source.size());
    for (const char c : source) {
        if (c != '*') {
            tokens.push_back(token_of(Kind::byte, c));
        } else if (tokens.empty() || tokens.back().kind != Kind::any_run) {
            tokens.push_back(token_of(Kind::any_run));
        }
    }
    return Wildcard(std::string(source), std::move(tokens));
}

bool Wildcard::matches(std::string_view text) const {
    // Every token but '*' takes one byte, so going back to the last '*' and
    // letting it take one byte more finds a match when there is one.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t t = 0, s = 0, star = none, star_text = 0;
    while (s < text.size()) {
        if (t < tokens_.size() && tokens_[t].kind == Kind::any_run) {
            // Records where the star is and where in the text it began. It first takes no bytes at
            // all.
            star = t++;
            star_text = s;
        } else if (t < tokens_.size() && accepts(tokens_[t], text[s])) {
            ++t;
            ++s;
        } else if (star != none) {
            // On a mismatch after a star, the star takes one more byte and the tokens after it are
            // tried again. For example, "a*c" against "abc": 'c' fails on 'b', then the star takes
            // 'b' and 'c' matches.
            t = star + 1;
            s = ++star_text;
        } else {
            return false;
        }
    }
    while (t < tokens_.size() && tokens_[t].kind == Kind::any_run) ++t;
    return t == tokens_.size();
}

Result<LabelPattern> LabelPattern::compile(std::string_view source) {
    auto wildcard = Wildcard::compile_glob(source);
    if (!wildcard) return std::unexpected(wildcard.error());
    return LabelPattern(std::move(*wildcard));
}

bool star_matches(std::string_view pattern, std::string_view text) {
    // The pattern is compiled again on every call.
    return Wildcard::compile_star(pattern).matches(text);
}

}  // namespace tavro::runtime
