#pragma once

// Wildcard patterns over text: window and web-view labels (shell style), and
// the plain '*' patterns of scope values, address patterns and proxy bypass
// lists.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime {

// A compiled wildcard. Works on bytes: '?' and a class stand for one byte.
class Wildcard {
public:
    // Shell style: '*' any run of characters, '?' any one character, "[abc]",
    // "[a-z]" and "[!a-z]" (or "[^a-z]") classes, and '\' before a character
    // that stands for itself.
    static Result<Wildcard> compile_glob(std::string_view source);
    // Only '*' is special: it stands for any run of characters.
    static Wildcard compile_star(std::string_view source);

    [[nodiscard]] bool matches(std::string_view text) const;
    [[nodiscard]] const std::string& source() const { return source_; }

    struct Token {
        enum class Kind { byte, any_byte, any_run, byte_class };
        Kind kind = Kind::byte;
        char byte = 0;
        bool negated = false;
        std::string ranges;  // pairs of first and last byte of a class
    };

private:
    Wildcard(std::string source, std::vector<Token> tokens) : source_(std::move(source)), tokens_(std::move(tokens)) {}

    std::string source_;
    std::vector<Token> tokens_;
};

// A pattern for window and web-view labels, kept with its source text.
class LabelPattern {
public:
    static Result<LabelPattern> compile(std::string_view source);

    [[nodiscard]] bool matches(std::string_view label) const { return wildcard_.matches(label); }
    [[nodiscard]] const std::string& source() const { return wildcard_.source(); }

private:
    explicit LabelPattern(Wildcard wildcard) : wildcard_(std::move(wildcard)) {}
    Wildcard wildcard_;
};

// Whether the whole text matches a pattern in which only '*' is special.
[[nodiscard]] bool star_matches(std::string_view pattern, std::string_view text);

}  // namespace tavro::runtime
