// The line builder: every append within the caller's array, cut silently
// at its end, numbers in their bases and widths, names shown safely.
#include "SO.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One row of the table: its name becomes the test's name, cap is the capacity handed to Init, and
// ops runs against the fresh buffer.
struct TCase {
  const char* name;
  std::uint32_t cap;
  std::function<void(SO::TBuffer&)> ops;
  std::string text;  // the first l characters
};

class SOTable : public ::testing::TestWithParam<TCase> {};

// Each case runs its ops on a buffer that covers the first cap bytes of an array. It then checks
// the text and its length, that m still equals cap, that a NUL follows when room is left, and that
// the byte past cap is untouched.
TEST_P(SOTable, ComposesAndKeepsInvariant) {
  const TCase& c = GetParam();
  // 'X' is not NUL, so a zero found at arr[b.l] can only have been written by the builder.
  std::vector<char> arr(c.cap + 1, 'X');  // one guard byte past the capacity
  SO::TBuffer b;
  SO::Init(b, arr.data(), c.cap);
  c.ops(b);
  EXPECT_EQ(std::string(arr.data(), b.l), c.text);
  EXPECT_EQ(b.l, c.text.size());
  EXPECT_EQ(b.m, c.cap);
  // A full buffer (l == m) has no room for a terminator. In Cap8CutSilently, for example, l ends
  // at 8 == m, so that check is skipped.
  if (b.l < b.m) {
    EXPECT_EQ(arr[b.l], 0) << "no NUL behind the text";
  }
  EXPECT_EQ(arr[c.cap], 'X') << "wrote past the capacity";
}

using B = SO::TBuffer;
// Six letters, wider than the widths of 3 used by the Adj cases below.
const char kSix[] = "abcdef";

INSTANTIATE_TEST_SUITE_P(
    Cases, SOTable,
    ::testing::Values(
        TCase{"Empty", 128, [](B&) {}, ""},
        TCase{"Cap8FiveLetters", 8, [](B& b) { SO::WrStr(b, "abcde"); }, "abcde"},
        TCase{"Cap8CutSilently", 8,
              [](B& b) {
                SO::WrStr(b, "abcde");
                // Only three of the five letters fit (5 + 3 = 8 = cap); the other two are dropped
                // without any signal.
                SO::WrStr(b, "fghij");
              },
              "abcdefgh"},
        TCase{"Cap8FullDropsChar", 8,
              [](B& b) {
                SO::WrStr(b, "abcdefgh");
                // The buffer is already at its capacity of 8, so the 'z' is lost.
                SO::WrChar(b, 'z');
              },
              "abcdefgh"},
        TCase{"Cap1OneChar", 1, [](B& b) { SO::WrChar(b, 'a'); }, "a"},
        TCase{"StrStopsAtNul", 16, [](B& b) { SO::WrStr(b, "ab\0cd", 5); }, "ab"},
        TCase{"StrWithoutNulCopiedWhole", 16, [](B& b) { SO::WrStr(b, "abcdef", 3); }, "abc"},
        TCase{"CharRep", 16, [](B& b) { SO::WrCharRep(b, '-', 3); }, "---"},
        TCase{"NameControlBytesShown", 32,
              [](B& b) { SO::WrName(b, "a\r\nb\x01\x1f\x7f\t \x80\xff\"z", 32); },
              "a??b???? \x80\xff\"z"},
        TCase{"NameOnlyItsOwnBytes", 16,
              [](B& b) {
                SO::WrStr(b, "\x01");
                // WrName replaces control bytes only in what it writes itself; the \x01 appended
                // by WrStr stays raw.
                SO::WrName(b, "\x02x", 16);
              },
              "\x01?x"},
        TCase{"NameCutAtCapacity", 4, [](B& b) { SO::WrName(b, "ab\ncd", 6); }, "ab?c"},
        TCase{"LrgCardZero", 32, [](B& b) { SO::WrLrgCard(b, 0); }, "0"},
        TCase{"LrgCardPast32Bits", 32, [](B& b) { SO::WrLrgCard(b, 4294967299ull); },
              "4294967299"},
        TCase{"LrgCardMax", 32, [](B& b) { SO::WrLrgCard(b, ~0ull); }, "18446744073709551615"},
        TCase{"LrgCardCut", 4, [](B& b) { SO::WrLrgCard(b, 123456); }, "1234"},
        TCase{"CharRepZero", 16, [](B& b) { SO::WrCharRep(b, '-', 0); }, ""},
        TCase{"CharRepCut", 4, [](B& b) { SO::WrCharRep(b, '-', 9); }, "----"},
        TCase{"Card42W1", 16, [](B& b) { SO::WrLngCard(b, 42, 1); }, "42"},
        TCase{"Card42W5", 16, [](B& b) { SO::WrLngCard(b, 42, 5); }, "   42"},
        TCase{"Card42WMinus5", 16, [](B& b) { SO::WrLngCard(b, 42, -5); }, "42   "},
        TCase{"Card42W0", 16, [](B& b) { SO::WrLngCard(b, 42, 0); }, "42"},
        TCase{"Card0", 16, [](B& b) { SO::WrLngCard(b, 0, 1); }, "0"},
        TCase{"CardMax", 16, [](B& b) { SO::WrLngCard(b, 4294967295u, 1); }, "4294967295"},
        TCase{"Card16Max", 16, [](B& b) { SO::WrCard(b, 65535, 1); }, "65535"},
        // Narrow fields with question marks on: too narrow only beyond one digit.
        TCase{"Card42W1Marks", 16,
              [](B& b) {
                // b.c.c turns on question marks for fields that are too narrow. 42 needs two
                // digits in a width of 1, so one '?' is written instead.
                b.c.c = true;
                SO::WrLngCard(b, 42, 1);
              },
              "?"},
        TCase{"Card7WMinus1Marks", 16,
              [](B& b) {
                b.c.c = true;
                // A negative width means left-adjusted. One digit fits a width of 1, so the 7 is
                // shown.
                SO::WrLngCard(b, 7, -1);
              },
              "7"},
        TCase{"Card7W0Marks", 16,
              [](B& b) {
                b.c.c = true;
                // With marks on, a width of 0 yields nothing. Without marks (Card42W0), the whole
                // number is written.
                SO::WrLngCard(b, 7, 0);
              },
              ""},
        TCase{"CardCutAtCapacity", 3, [](B& b) { SO::WrLngCard(b, 12345, 1); }, "123"},
        TCase{"ShtCard", 16, [](B& b) { SO::WrShtCard(b, 255, 1); }, "255"},
        TCase{"Hex255", 16, [](B& b) { SO::WrLngHex(b, 255, 1); }, "FF"},
        TCase{"Hex0", 16, [](B& b) { SO::WrLngHex(b, 0, 1); }, "0"},
        TCase{"HexMaxEightDigits", 16, [](B& b) { SO::WrLngHex(b, 0xFFFFFFFFu, 1); }, "FFFFFFFF"},
        TCase{"Hex171W5", 16, [](B& b) { SO::WrLngHex(b, 171, 5); }, "   AB"},
        TCase{"Hex171W5ZeroFill", 16,
              [](B& b) {
                // b.c.p is the fill character for right-adjusted fields, so AB is padded to 000AB
                // rather than with spaces.
                b.c.p = '0';
                SO::WrLngHex(b, 171, 5);
              },
              "000AB"},
        TCase{"ShtHex10W2ZeroFill", 16,
              [](B& b) {
                b.c.p = '0';
                SO::WrShtHex(b, 10, 2);
              },
              "0A"},
        TCase{"AdjWideWhole", 16, [](B& b) { SO::WrStrAdj(b, kSix, 3); }, "abcdef"},
        TCase{"AdjWideQuestion", 16,
              [](B& b) {
                // With marks on, a string wider than its field becomes as many '?' as the width.
                // Without marks (AdjWideWhole), it is written whole.
                b.c.c = true;
                SO::WrStrAdj(b, kSix, 3);
              },
              "???"},
        TCase{"AdjWideQuestionLeft", 16,
              [](B& b) {
                b.c.c = true;
                SO::WrStrAdj(b, kSix, -3);
              },
              "???"},
        TCase{"AdjWidth0QuestionNothing", 16,
              [](B& b) {
                b.c.c = true;
                SO::WrStrAdj(b, "ab", 0);
              },
              ""},
        TCase{"AdjEmptyRight", 16,
              [](B& b) {
                // The fill for a right-adjusted field, so four dots stand in front of the empty
                // string.
                b.c.p = '.';
                SO::WrStrAdj(b, "", 4);
              },
              "...."},
        TCase{"AdjEmptyLeft", 16,
              [](B& b) {
                // b.c.s fills the right side of a left-adjusted field (negative width).
                b.c.s = '_';
                SO::WrStrAdj(b, "", -4);
              },
              "____"},
        TCase{"AdjLabel", 16, [](B& b) { SO::WrStrAdj(b, "in", -3); }, "in "},
        TCase{"WrLnTwoFree", 4,
              [](B& b) {
                SO::WrStr(b, "ab");
                // WrLn appends CR then LF, and the two free bytes hold both.
                SO::WrLn(b);
              },
              "ab\r\n"},
        TCase{"WrLnOneFree", 3,
              [](B& b) {
                SO::WrStr(b, "ab");
                // With one byte free, only the CR fits and the LF is dropped.
                SO::WrLn(b);
              },
              "ab\r"},
        TCase{"ClearAfterFull", 4,
              [](B& b) {
                SO::WrStr(b, "abcdef");
                // Clear resets l to 0 after the buffer was cut at 4, so the next write starts
                // again at the array's start while m stays at 4.
                SO::Clear(b);
                SO::WrStr(b, "xy");
              },
              "xy"}),
    [](const ::testing::TestParamInfo<TCase>& i) { return std::string(i.param.name); });

}  // namespace
