// lookup over streams of the test's own: whole streams decode, damaged or
// incomplete ones give nothing, never the part decoded before the fault.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "single_file_store.hpp"
#include "tavro/asset_store.hpp"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::SingleFileStore;

// Every stream is stored and looked up under this key; only the last test tries other keys against
// it.
constexpr std::string_view key = "/page.html";

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Builds a one-file store that holds only the given stream and looks the key up in it; the store
// lives only for this call, and the result comes back by value as its own Bytes.
std::optional<Bytes> lookup_in(Bytes stream) {
    const SingleFileStore alone(key, std::move(stream));
    return lookup(alone.store(), key);
}

// Writes a Brotli stream bit by bit, least significant bit first (RFC 7932).
class StreamWriter {
public:
    // The first byte comes out as 0x0B: bits(1,1) sets bit 0, and bits(5,3) sets bits 1 and 3 from
    // the value's bits 0 and 2.
    StreamWriter() { bits(1, 1).bits(5, 3); }  // WBITS: a 22-bit window

    // An uncompressed meta-block; its padding bits must be zero to be valid.
    StreamWriter& raw_block(std::string_view data, unsigned padding = 0) {
        // The header fields in order are: not last, nibble code 0 for a 16-bit length, the length
        // minus one, then the uncompressed flag. So data must hold 1 to 65536 bytes.
        bits(0, 1).bits(0, 2).bits(static_cast<unsigned>(data.size() - 1), 16).bits(1, 1);
        // Raw bytes must start on a byte boundary, so the rest of the header's last byte is filled
        // with padding first.
        pad(padding);
        for (const char c : data) bytes_.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    // The last, empty meta-block.
    StreamWriter& last(unsigned padding = 0) {
        // Sets both the last flag and the empty flag, so no length or data follows.
        bits(1, 1).bits(1, 1);
        pad(padding);
        return *this;
    }
    [[nodiscard]] Bytes done() const { return bytes_; }

private:
    // Writes the low count bits of value, lowest first. It opens a zeroed byte whenever bit_
    // reaches a multiple of 8, so later bits only need OR-ing in.
    StreamWriter& bits(unsigned value, int count) {
        for (int i = 0; i < count; ++i, ++bit_) {
            if (bit_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1U) bytes_.back() |= static_cast<std::uint8_t>(1U << (bit_ % 8));
        }
        return *this;
    }
    void pad(unsigned padding) {
        // Example: at bit_ 20 with padding 1, bit 4 of the current byte is set and bit_ rounds up
        // to 24. At an aligned bit_, nothing is written or moved. The mask drops padding bits past
        // the byte's end.
        if (bit_ % 8 != 0) bytes_.back() |= static_cast<std::uint8_t>((padding << (bit_ % 8)) & 0xffU);
        bit_ = (bit_ + 7) / 8 * 8;
    }

    Bytes bytes_;
    // Counts only bits written through bits(). Raw data bytes come after padding, which leaves
    // bit_ on a multiple of 8, and that is all the next bits() call needs to open a fresh byte.
    std::size_t bit_ = 0;
};

Bytes encoded(std::string_view text) {
    // Sized to the library's worst case so compression cannot run out of room. size goes in as the
    // capacity and comes back as the length used, which resize then keeps.
    Bytes out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    // This uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string long_page() {
    std::string text;
    // Two thousand lines that differ only in their number compress well, which the eightfold size
    // check later relies on.
    for (int line = 0; line < 2000; ++line) text += "<p>line " + std::to_string(line) + " of the page</p>\r\n";
    return text;
}

TEST(DamagedStreamTest, HandMadeStreamsDecodeOnlyWhenWhole) {
    struct Case {
        const char* name;
        Bytes stream;
        std::optional<std::string> expected;
    };
    const Bytes whole = StreamWriter().raw_block("first part, ").raw_block("second part").last().done();
    Bytes trailing = whole;
    // A single zero byte after a stream that is otherwise whole.
    trailing.push_back(0x00);
    // An expected empty string is not the same as nullopt: a stream with only the last block must
    // give present, empty bytes, while every fault must give no value.
    const Case cases[] = {
        {"whole", whole, "first part, second part"},
        {"empty file", StreamWriter().last().done(), ""},
        {"non-zero padding in the second block",
         StreamWriter().raw_block("first part, ").raw_block("second", 1).last().done(), std::nullopt},
        {"non-zero padding after the last block", StreamWriter().raw_block("first part, ").last(1).done(),
         std::nullopt},
        {"no last block", StreamWriter().raw_block("first part, ").raw_block("second part").done(), std::nullopt},
        {"bytes after the end", trailing, std::nullopt},
        {"invalid window code", Bytes{0x11, 0x03}, std::nullopt},
        {"no bytes at all", Bytes{}, std::nullopt},
    };
    // ASSERT stops the test before *decoded is read if a whole stream is missing; refusals use
    // EXPECT so every case is reported.
    for (const auto& [name, stream, expected] : cases) {
        const auto decoded = lookup_in(stream);
        if (expected) {
            ASSERT_TRUE(decoded.has_value()) << name;
            EXPECT_EQ(*decoded, bytes_of(*expected)) << name;
        } else {
            EXPECT_FALSE(decoded.has_value()) << name;
        }
    }
}

TEST(DamagedStreamTest, EveryProperPrefixOfAStreamGivesNothing) {
    const std::vector<Bytes> streams{
        StreamWriter().raw_block("first part, ").raw_block("second part").last().done(),
        encoded(long_page()),
    };
    for (const auto& stream : streams) {
        // Checked first, so the refusals below come from the cutting and not from a stream that
        // never decodes.
        ASSERT_TRUE(lookup_in(stream).has_value());
        // Lengths run from 0 to size minus one, so the empty prefix is tried and the whole stream
        // is not.
        for (std::size_t length = 0; length < stream.size(); ++length) {
            EXPECT_FALSE(lookup_in(Bytes(stream.begin(), stream.begin() + static_cast<long>(length))).has_value())
                << "cut to " << length << " of " << stream.size();
        }
    }
}

TEST(DamagedStreamTest, FileManyTimesLargerThanItsStreamDecodesWhole) {
    const auto page = long_page();
    const auto stream = encoded(page);
    // Guards the premise: the page must be more than eight times the stream. For example, a
    // 1,000-byte stream needs a page over 8,000 bytes.
    ASSERT_LT(stream.size() * 8, page.size());
    EXPECT_EQ(lookup_in(stream), bytes_of(page));
}

TEST(DamagedStreamTest, OtherKeysOfTheOneSlotAreRefused) {
    const SingleFileStore alone(key, StreamWriter().raw_block("x").last().done());
    EXPECT_TRUE(lookup(alone.store(), key).has_value());
    // Each key differs from the stored one in a single way: a dropped letter, case, a missing
    // leading slash, emptiness, or a trailing slash.
    for (const auto* other : {"/page.htm", "/PAGE.html", "page.html", "", "/page.html/"}) {
        EXPECT_FALSE(lookup(alone.store(), other).has_value()) << other;
    }
}

}  // namespace
}  // namespace tavro
