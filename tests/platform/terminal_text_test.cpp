/*
 * One table of inputs and expected outputs drives the escaping of control characters in UTF-8
 * text. Each row goes through both entry points, once appended behind a prefix and once rewritten
 * in place from an offset. Both must give the same result.
 */
#include "platform/codepage/terminal_text.h"

#include <gtest/gtest.h>

namespace veskor::platform {
namespace {

TEST(TerminalTextTest, EveryControlIsEscapedAndNothingElse) {
  struct Case {
    // A std::string, since one row holds a NUL byte and has to give its length of 9 itself.
    std::string text;
    const char* shown;
  };
  const Case cases[] = {
      {"plain text of more than eight bytes", "plain text of more than eight bytes"},
      {"line\nbreak\ttab", "line\\nbreak\\ttab"},
      {std::string("\0\x01\x1b[2J\x07\r\x1f", 9), "\\x00\\x01\\x1B[2J\\x07\\x0D\\x1F"},
      {"del\x7f", "del\\x7F"},
      {"csi \xc2\x9b""31m, nel \xc2\x85, pad \xc2\x80", "csi \\u{9B}31m, nel \\u{85}, pad \\u{80}"},
      {"no-break \xc2\xa0 space, 你好, \xf0\x9f\x98\x80", "no-break \xc2\xa0 space, 你好, \xf0\x9f\x98\x80"},
      {"lone \x9b and \xff", "lone \\x9B and \\xFF"},
      {"overlong \xc0\xaf, \xe0\x80\xaf", "overlong \\xC0\\xAF, \\xE0\\x80\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"cut \xe4\xbd", "cut \\xE4\\xBD"},
      {"12345678\x1b", "12345678\\x1B"},  // past the first eight bytes
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string appended = "> ";
    AppendEscapedControls(appended, c.text);
    EXPECT_EQ(appended, "> " + std::string(c.shown)) << c.shown;
    // The raw \x1b lies before offset 1, so it must come through unescaped.
    std::string inPlace = "\x1b kept " + c.text;
    EscapeControls(inPlace, 1);
    EXPECT_EQ(inPlace, "\x1b kept " + std::string(c.shown)) << "from the place asked on";
  }
}

}  // namespace
}  // namespace veskor::platform
