/*
 * Checks how DataValue turns typed values into bytes and back, and how VariantArg reads numbers
 * and texts as whole numbers. Most tests run tables of inputs through the conversions, including
 * inputs that must yield no value. Failed conversions are reported through an empty result, not an
 * exception.
 */
#include "sockets/DataValue.h"

#include <gtest/gtest.h>

#include "sockets/VariantArg.h"

namespace sockets {
namespace {

// Taking ints allows bytes above 127 to be listed without narrowing errors, and push_back keeps
// zero bytes.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

TEST(DataValue, FixedKindsGoOnTheWireLittleEndianAndComeBack) {
    struct Case {
        DataValue value;
        int kind;
        std::string wire;
    };
    // Expected bytes are written out by hand, so a matching mistake in Encode and Decode cannot
    // cancel out. For example, 12345678 is 0xBC614E, hence 4E 61 BC and five zeros.
    const Case cases[] = {
        {DataValue::Integer(-2), vbInteger, Bytes({0xFE, 0xFF})},
        {DataValue::Long(0x01020304), vbLong, Bytes({4, 3, 2, 1})},
        {DataValue::Single(1.0f), vbSingle, Bytes({0, 0, 0x80, 0x3F})},
        {DataValue::Double(-2.0), vbDouble, Bytes({0, 0, 0, 0, 0, 0, 0, 0xC0})},
        {DataValue::Currency(12345678), vbCurrency, Bytes({0x4E, 0x61, 0xBC, 0, 0, 0, 0, 0})},
        {DataValue::Date(1.5), vbDate, Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
        {DataValue::Boolean(true), vbBoolean, Bytes({0xFF, 0xFF})},
        {DataValue::Boolean(false), vbBoolean, Bytes({0, 0})},
        {DataValue::Byte(200), vbByte, Bytes({200})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.Kind(), c.kind);
        EXPECT_EQ(c.value.Encode(), c.wire) << c.kind;
        EXPECT_EQ(DataValue::Width(c.kind), static_cast<int>(c.wire.size()));
        EXPECT_EQ(DataValue::Decode(c.kind, c.wire), c.value) << c.kind;
    }
}

TEST(DataValue, AnyNonZeroBooleanReadsTrue) {
    EXPECT_EQ(DataValue::Decode(vbBoolean, Bytes({1, 0})), DataValue::Boolean(true));
    // The low byte is zero here, so a decoder that looked at that byte alone would wrongly read
    // false.
    EXPECT_EQ(DataValue::Decode(vbBoolean, Bytes({0, 0x80})), DataValue::Boolean(true));
}

TEST(DataValue, TextAndBytesCarryEveryByteAndMoveOut) {
    // The leading zero byte would cut the text to nothing if it were handled as a C string.
    const std::string raw = Bytes({0, 'a', 0xE9, 0xFF, '\r', '\n'});
    DataValue text = DataValue::Text(raw);
    EXPECT_EQ(text.Kind(), vbString);
    EXPECT_EQ(text.Encode(), raw);
    EXPECT_EQ(text.Bytes(), raw);
    // Must follow the other reads of text, because it empties the value while leaving its kind
    // unchanged.
    EXPECT_EQ(text.TakeBytes(), raw);
    EXPECT_EQ(text.Kind(), vbString);
    EXPECT_TRUE(text.Bytes().empty());
    EXPECT_EQ(DataValue::ByteArray(raw).Kind(), vbByteArray);
    EXPECT_EQ(DataValue::ByteArray(raw).Encode(), raw);
}

TEST(DataValue, EmptyAndUnknownKindsHaveNoWireForm) {
    EXPECT_TRUE(DataValue().IsEmpty());
    EXPECT_FALSE(DataValue().Encode());
    for (int kind : {0, 1, 9, 10, 12, 14, 8192, 8204}) {
        EXPECT_FALSE(DataValue::IsKnownKind(kind)) << kind;
        // Eight bytes are enough for the widest fixed kind, so it is the kind that is refused
        // here, not the length.
        EXPECT_FALSE(DataValue::Decode(kind, "12345678")) << kind;
    }
    for (int kind : {2, 3, 4, 5, 6, 7, 8, 11, 17, 8209}) EXPECT_TRUE(DataValue::IsKnownKind(kind)) << kind;
    EXPECT_FALSE(DataValue::Decode(vbLong, "abc"));  // too short
}

TEST(VariantArg, NumbersAndTextsThatReadAsNumbers) {
    struct Case {
        VariantArg arg;
        std::optional<std::int64_t> whole;
    };
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 80.5 gives 80. Outer spaces
    // and a leading plus are accepted, while inner spaces, trailing letters, hex and "inf" are
    // not.
    const Case cases[] = {
        {80, 80},          {"80", 80},        {" 8080 ", 8080},   {"+21", 21},     {"-1", -1},
        {"1e3", 1000},     {"2.5", 2},        {"3.5", 4},         {80.5, 80},      {"", std::nullopt},
        {"abc", std::nullopt}, {"80x", std::nullopt}, {"0x50", std::nullopt}, {"inf", std::nullopt},
        {"- 1", std::nullopt}, {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.arg.Whole(), c.whole);
        // Numeric must accept and refuse the same inputs as Whole.
        EXPECT_EQ(c.arg.Numeric().has_value(), c.whole.has_value());
    }
}

}  // namespace
}  // namespace sockets
