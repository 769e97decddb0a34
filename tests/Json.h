// A small JSON reader for the tests: enough of RFC 8259 to check the
// program's records (objects, strings with every escape, whole numbers,
// true, false, null), strict about everything else, so that a record that
// is not valid JSON fails the test that reads it.
#ifndef ZTMSCN_TESTS_JSON_H
#define ZTMSCN_TESTS_JSON_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Only the field that matches kind is filled by the parser. Members stay in text order and a
// repeated key is kept twice, so Has and operator[] see only its first occurrence.
struct JVal {
  enum TKind { kNull, kBool, kNum, kStr, kObj, kArr } kind = kNull;
  bool b = false;
  std::uint64_t n = 0;
  std::string s;                                 // UTF-8
  std::vector<std::pair<std::string, JVal>> o;   // members in their order
  std::vector<JVal> a;

  bool Has(const std::string& k) const {
    for (const auto& m : o) {
      if (m.first == k) return true;
    }
    return false;
  }
  // The member k; a null value when there is none.
  const JVal& operator[](const std::string& k) const {
    // The shared empty value is returned by reference, so a missing key and an explicit null both
    // read as kNull; Has tells them apart.
    static const JVal none;
    for (const auto& m : o) {
      if (m.first == k) return m.second;
    }
    return none;
  }
  // The keys in order, joined by ",".
  std::string Keys() const {
    std::string k;
    for (const auto& m : o)
      k += (k.empty() ? "" : ",") + m.first;
    return k;
  }
};

namespace JsonDetail {

// A cursor i over t, which is held by reference and must outlive the reader; err holds the first
// failure's reason and position.
struct TReader {
  const std::string& t;
  std::size_t i;
  std::string err;

  bool Fail(const std::string& why) {
    // Only the first reason is kept, so callers unwinding through their own Fail calls cannot
    // overwrite the precise one, e.g. "expected : at 5".
    if (err.empty()) err = why + " at " + std::to_string(i);
    return false;
  }
  void Blank() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r'))
      ++i;
  }
  bool Lit(const char* w) {
    const std::string s(w);
    // A tail shorter than the word compares unequal, so truncated input such as "tru" fails here.
    if (t.compare(i, s.size(), s) != 0) return Fail("expected " + s);
    i += s.size();
    return true;
  }
  // Encodes one code point as one to four bytes; U+00E9 becomes 0xC3 0xA9.
  static void Utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool Hex4(std::uint32_t& c) {
    // Checking all four digits are present first keeps t[i++] in range inside the loop.
    if (i + 4 > t.size()) return Fail("short \\u escape");
    c = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = t[i++];
      c <<= 4;
      if (h >= '0' && h <= '9') {
        c |= static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        c |= static_cast<std::uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        c |= static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        return Fail("bad \\u escape");
      }
    }
    return true;
  }
  bool String(std::string& out) {
    if (i >= t.size() || t[i] != '"') return Fail("expected a string");
    ++i;
    for (;;) {
      if (i >= t.size()) return Fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(t[i++]);
      if (c == '"') return true;
      // Bytes below 0x20 must be escaped in JSON; bytes from 0x80 up are copied through unchecked.
      if (c < 0x20) return Fail("raw control byte in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i >= t.size()) return Fail("unterminated escape");
      const char e = t[i++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t c1 = 0;
          if (!Hex4(c1)) return false;
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            std::uint32_t c2 = 0;
            if (!Lit("\\u") || !Hex4(c2) || c2 < 0xDC00 || c2 > 0xDFFF) {
              return Fail("unpaired surrogate");
            }
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          } else if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
            return Fail("unpaired surrogate");
          }
          Utf8(out, c1);
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
  }
  bool Value(JVal& v, int depth) {
    // Caps nesting so deeply nested input fails with a reason instead of recursing without bound.
    if (depth > 16) return Fail("too deep");
    Blank();
    if (i >= t.size()) return Fail("expected a value");
    const char c = t[i];
    if (c == '{') {
      v.kind = JVal::kObj;
      ++i;
      Blank();
      // The empty object is handled before the loop; after a comma String demands a quote, so a
      // trailing comma fails.
      if (i < t.size() && t[i] == '}') return ++i, true;
      for (;;) {
        Blank();
        std::pair<std::string, JVal> m;
        if (!String(m.first)) return false;
        Blank();
        if (!Lit(":") || !Value(m.second, depth + 1)) return false;
        v.o.push_back(std::move(m));
        Blank();
        if (i < t.size() && t[i] == ',') {
          ++i;
          continue;
        }
        return Lit("}");
      }
    }
    if (c == '[') {
      v.kind = JVal::kArr;
      ++i;
      Blank();
      // Same shape as objects: "[]" is accepted, "[1,]" fails in Value.
      if (i < t.size() && t[i] == ']') return ++i, true;
      for (;;) {
        JVal e;
        if (!Value(e, depth + 1)) return false;
        v.a.push_back(std::move(e));
        Blank();
        if (i < t.size() && t[i] == ',') {
          ++i;
          continue;
        }
        return Lit("]");
      }
    }
    if (c == '"') {
      v.kind = JVal::kStr;
      return String(v.s);
    }
    // Kind is set before the literal is checked; on a mismatch the whole parse fails, so the
    // partial value is not used.
    if (c == 't') return v.kind = JVal::kBool, v.b = true, Lit("true");
    if (c == 'f') return v.kind = JVal::kBool, v.b = false, Lit("false");
    if (c == 'n') return v.kind = JVal::kNull, Lit("null");
    if (c >= '0' && c <= '9') {
      // Whole numbers only, as the program writes them: no leading zeros.
      v.kind = JVal::kNum;
      // A lone "0" passes but "01" does not; with no sign, fraction or exponent read, "1.5" stops
      // at the dot and fails in the caller.
      if (c == '0' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') {
        return Fail("leading zero");
      }
      while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        v.n = v.n * 10 + static_cast<std::uint64_t>(t[i++] - '0');
      return true;
    }
    return Fail("unexpected character");
  }
};

}  // namespace JsonDetail

// Reads one JSON text; false with the reason in err.
inline bool ParseJson(const std::string& text, JVal& v, std::string& err) {
  JsonDetail::TReader r{text, 0, ""};
  if (!r.Value(v, 0)) {
    err = r.err;
    return false;
  }
  // Trailing whitespace is allowed; any other byte after the value makes the text invalid.
  r.Blank();
  if (r.i != text.size()) {
    err = "text after the value at " + std::to_string(r.i);
    return false;
  }
  return true;
}

#endif
