// The translator's workflow through veskor-cli: export the texts (not the names), translate,
// import by text, the game updates, export again, merge, import; every form and every rule of
// gettext's on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "tests/cli/cli_session.h"
#include "tests/support/files.h"
#include "tests/support/lua_source.h"

namespace {

namespace fs = std::filesystem;
using veskor::test::Outcome;
using veskor::test::ReadFile;
using veskor::test::Shell;
using veskor::test::Translate;

using TranslationTest = veskor::test::ScratchFolderTest;

// The msgids of a PO file that fit one line, the header's left out.
std::set<std::string> Msgids(const std::string& po) {
  // Being a set, it forgets order and repeats, so a comparison with an expected set shows which
  // msgids an export has but not how often each occurs.
  std::set<std::string> ids;
  // The pattern needs at least one character between the quotes, which drops the header's empty
  // msgid and also a msgid that opens with "" and continues on the lines below. Escapes stay as
  // the file writes them.
  static const std::regex msgid("^msgid \"(.+)\"$");
  std::istringstream lines(po);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, msgid)) ids.insert(match[1]);
  }
  return ids;
}

// The 1-based number of the line that holds `text` first.
std::size_t LineOf(const std::string& file, const std::string& text) {
  const std::size_t at = file.find(text);
  // This failure doesn't end the function, so the count below must still cope with npos: min()
  // cuts it down to the file's size and keeps the end iterator in range.
  EXPECT_NE(at, std::string::npos) << text;
  return 1 + static_cast<std::size_t>(std::count(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(at, file.size())), '\n'));
}

constexpr const char* kHeader =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"X-Veskor-Code-Page: 65001\\n\"\n";

// ---- Which strings, and how many entries.

TEST_F(TranslationTest, TextOnlyByDefaultAndTheImportWorksOnTheSameSet) {
  const std::string chunk = Compiled("game.luac",
                                     "local ui = {}\n"
                                     "function ui.show(title) print('Welcome, ' .. title) end\n"
                                     "ui.show('Player')\n"
                                     "config = { volume = 5, mode = 'fast' }\n"
                                     "if config.mode == 'slow' then error('Too slow') end\n");
  // The two sets together hold every string constant of the chunk. "ui" is in neither, since a
  // local variable's name is not a constant, and 5 is a number. 'slow' counts as a text although
  // the script merely compares with it.
  const std::set<std::string> texts{"Welcome, ", "Player", "fast", "slow", "Too slow"};
  const std::set<std::string> names{"show", "print", "config", "volume", "mode", "error"};
  Outcome text = Shell("$CLI strings export " + chunk);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(Msgids(text.out), texts);
  EXPECT_NE(text.out.find("\"X-Veskor-Strings: text\\n\""), std::string::npos);
  Outcome all = Shell("$CLI strings export --all " + chunk);
  std::set<std::string> both = texts;
  both.insert(names.begin(), names.end());
  EXPECT_EQ(Msgids(all.out), both);
  EXPECT_NE(all.out.find("\"X-Veskor-Strings: all\\n\""), std::string::npos);

  // A name's text in a file of texts changes nothing; in a file of all strings it renames.
  struct Case {
    const char* name;
    std::string po;
    std::string runs;  // what lua5.1 prints, in part
  };
  // Both files translate "print", but their X-Veskor-Strings fields differ. Under "text" the entry
  // finds nothing to change and the script still runs. Under "all" the global's name itself
  // becomes "druck", and Lua fails when it calls a global that doesn't exist.
  const std::vector<Case> cases = {
      {"text", text.out + "\nmsgid \"print\"\nmsgstr \"druck\"\n", "Welcome, Player"},
      {"all", Translate(all.out, {{"print", "druck"}}), "attempt to call global 'druck'"},
  };
  for (const Case& c : cases) {
    Write("t.po", c.po);
    const Outcome import = Shell("$CLI strings import " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
    ASSERT_EQ(import.status, 0) << c.name << import.err;
    const Outcome run = Shell("lua5.1 " + Path("out.luac"));
    // Standard output and standard error are joined because the first case expects printed text
    // and the second Lua's error message.
    EXPECT_NE((run.out + run.err).find(c.runs), std::string::npos) << c.name;
  }
}

TEST_F(TranslationTest, OneEntryPerTextAndAPlaceEntryWinsAtItsPlace) {
  // The main chunk is function 0, a is 1 and b is 2. Each has "print" as constant 0 and 'Hello' as
  // constant 1, so the one text sits at 0:k1, 1:k1 and 2:k1.
  const std::string chunk = Compiled("game.luac",
                                     "local function a() print('Hello') end\n"
                                     "local function b() print('Hello') end\n"
                                     "a() b() print('Hello')\n");
  const Outcome exported = Shell("$CLI strings export " + chunk);
  ASSERT_EQ(exported.status, 0);
  // Three places share one entry: the "#." comment names the functions and the "#:" line lists the
  // places in the same order.
  EXPECT_NE(exported.out.find("#. 0 全局; 1 a; 2 b\n#: 0:k1 1:k1 2:k1\nmsgid \"Hello\"\n"), std::string::npos) << exported.out;
  const Outcome places = Shell("$CLI strings export --places " + chunk);
  for (const char* context : {"0:k1", "1:k1", "2:k1"}) {
    EXPECT_NE(places.out.find("msgctxt \"" + std::string(context) + "\"\nmsgid \"Hello\"\n"), std::string::npos) << context;
  }
  // The text's entry everywhere but at 2:k1, whose own entry says otherwise.
  Write("t.po", Translate(exported.out, {{"Hello", "Bonjour"}}) + "\nmsgctxt \"2:k1\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n");
  Outcome import = Shell("$CLI strings import " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
  ASSERT_EQ(import.status, 0) << import.err;
  // The count is of places, not entries: two entries changed three places, 0:k1 and 1:k1 through
  // the text's entry and 2:k1 through its own.
  EXPECT_EQ(import.err, "veskor-cli: strings import: 3 places changed, 0 texts without translation, 0 entries matched nothing\n");
  // The script calls a, then b, then prints from the main chunk, so the middle line is the one
  // from 2:k1.
  EXPECT_EQ(Shell("lua5.1 " + Path("out.luac")).out, "Bonjour\nSalut\nBonjour\n");
  // A file of places imports as it always did.
  Write("p.po", Translate(places.out, {{"Hello", "Hallo"}}));
  import = Shell("$CLI strings import " + chunk + " " + Path("p.po") + " " + Path("out.luac"));
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(Shell("lua5.1 " + Path("out.luac")).out, "Hallo\nHallo\nHallo\n");
}

// ---- A translation survives a game update.

// A second version of a script: new global functions with new strings at the top and before
// every function that starts a line, so that every function and constant index moves.
std::string Updated(const std::string& source) {
  std::string updated;
  int added = 0;
  const auto add = [&] {
    // The running number makes every added string different, so the new texts don't merge into one
    // entry and can be told from those of the old version.
    const std::string n = std::to_string(added++);
    updated += "function veskor_added_" + n + "() print('Added text " + n + "', 'Another " + n + "') end\n";
  };
  add();
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests how the line starts. An indented function gets nothing put
    // before it, since its line may lie inside another statement or a table, where a new function
    // definition would not compile.
    if (line.rfind("function ", 0) == 0 || line.rfind("local function ", 0) == 0) add();
    updated += line + "\n";
  }
  return updated;
}

// The texts of a TSV export's text column, row by row.
std::vector<std::string> TextColumn(const std::string& tsv, std::size_t column) {
  std::vector<std::string> texts;
  std::istringstream lines(tsv);
  std::string line;
  std::getline(lines, line);  // the header row
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
    // getline yields no cell after a final tab, so a row whose last column is empty comes out one
    // cell short. Such a row, or any too short, still adds an empty string; without it, rows of
    // two exports would no longer match by index.
    texts.push_back(cells.size() > column ? cells[column] : std::string());
  }
  return texts;
}

// The translation of an escaped text (a PO literal's content or a TSV cell, which write a
// newline alike): "T " after the leading newlines, which msgfmt wants kept.
std::string Marked(const std::string& escaped) {
  // Counts in steps of two characters, a backslash and an n. For \n\nUsage it stops at 4 and the
  // result is \n\nT Usage. When at reaches the end of the string, compare is still valid and finds
  // no match, which ends the loop.
  std::size_t at = 0;
  while (escaped.compare(at, 2, "\\n") == 0) at += 2;
  // An empty text, or one of nothing but newlines, comes back unchanged, so at its places
  // "translated" means equal to the original.
  if (at == escaped.size()) return escaped;
  return escaped.substr(0, at) + "T " + escaped.substr(at);
}

// Every msgstr filled with its msgid Marked, as the export writes them (the msgid's lines, then
// msgstr "").
std::string TranslateEverything(const std::string& po) {
  std::string out;
  std::istringstream lines(po);
  std::string msgid;  // the literals' contents, joined
  // header stays true until the first msgstr "" after a msgid, which in a PO file with a header is
  // the header's own.
  bool inMsgid = false, header = true;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("msgid \"", 0) == 0) {
      inMsgid = true;
      // Cuts off the seven characters of msgid " and the closing quote: a line of 11 characters,
      // msgid "abc", leaves 3. A msgid spread over lines starts out empty here and grows in the
      // branch below.
      msgid = line.substr(7, line.size() - 8);
    } else if (inMsgid && line.rfind("\"", 0) == 0) {
      msgid += line.substr(1, line.size() - 2);
    } else if (inMsgid && line == "msgstr \"\"") {
      inMsgid = false;
      if (!header) {
        // The filled line takes the place of the empty one, so the loop must go on without
        // reaching the copy at its end. The msgid is still in its escaped form, which lets it go
        // into the new literal as it is.
        out += "msgstr \"" + Marked(msgid) + "\"\n";
        continue;
      }
      header = false;  // the header's msgstr is its fields
    } else {
      // Any other line ends the msgid. This keeps quoted lines that follow a msgstr, such as the
      // header's fields, from being added to it.
      inMsgid = false;
    }
    // Everything but a filled msgstr is copied through, the msgid lines included, so comments,
    // flags and contexts survive.
    out += line + "\n";
  }
  return out;
}

TEST_F(TranslationTest, ATranslationOfTheOldVersionTranslatesTheNewOne) {
  VESKOR_REQUIRE_LUA();
  const fs::path corpus = fs::path(VESKOR_LUA_CORPUS) / "src/usr/share/lua/5.1";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus << " (scripts/lua-corpus makes it)";
  std::size_t places = 0, translated = 0, files = 0;
  for (const char* script : {"argparse.lua", "markdown.lua", "luaunit.lua", "ldoc/doc.lua", "pl/stringx.lua"}) {
    SCOPED_TRACE(script);
    const std::string source = ReadFile(corpus / script);
    // A script that reads as empty is passed over without a failure; the minimum number of places
    // at the end notices if too many are lost this way.
    if (source.empty()) continue;
    const std::string v1 = Compiled("v1.luac", source), v2 = Compiled("v2.luac", Updated(source));
    ASSERT_FALSE(v1.empty() || v2.empty()) << "luac5.1 refused a version";
    ++files;
    ASSERT_EQ(Shell("$CLI strings export -o " + Path("v1.po") + " " + v1).status, 0);
    Write("tr.po", TranslateEverything(ReadFile(Path("v1.po"))));
    // Checked before the import so that a failure further down can't come from a malformed file
    // made by TranslateEverything.
    ASSERT_EQ(Shell("msgfmt -o /dev/null " + Path("tr.po")).status, 0) << "the translations are valid";
    // Directly, and through msgmerge with the new version's template.
    Outcome direct = Shell("$CLI strings import " + v2 + " " + Path("tr.po") + " " + Path("direct.luac"));
    ASSERT_EQ(direct.status, 0) << direct.err;
    ASSERT_EQ(Shell("$CLI strings export -o " + Path("v2.pot") + " " + v2).status, 0);
    // The order of the arguments matters: msgmerge takes the translations from the first file and
    // the set of current entries from the second.
    ASSERT_EQ(Shell("msgmerge --quiet -o " + Path("merged.po") + " " + Path("tr.po") + " " + Path("v2.pot")).status, 0);
    Outcome merged = Shell("$CLI strings import " + v2 + " " + Path("merged.po") + " " + Path("merged.luac"));
    ASSERT_EQ(merged.status, 0) << merged.err;
    // msgmerge may offer fuzzy guesses for new texts and keeps dropped entries as obsolete. The
    // two chunks can be equal byte for byte only if neither has any effect on the import.
    EXPECT_EQ(ReadFile(Path("merged.luac")), ReadFile(Path("direct.luac")));
    // Place by place, in the new version: a text that the old one had is translated.
    const std::vector<std::string> old = TextColumn(Shell("$CLI strings export --format tsv " + v1).out, 2);
    const std::set<std::string> oldTexts(old.begin(), old.end());
    const std::vector<std::string> before = TextColumn(Shell("$CLI strings export --format tsv --places " + v2).out, 6);
    const std::vector<std::string> after = TextColumn(Shell("$CLI strings export --format tsv --places " + Path("direct.luac")).out, 6);
    // Rows are compared by index below, so a difference in length has to end the test first.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      // A text the old version lacked has no translation and must come through untouched. This
      // covers the strings that Updated put in.
      if (oldTexts.count(before[i]) == 0) {
        EXPECT_EQ(after[i], before[i]) << "a new text stays";
        continue;
      }
      ++places;
      // Both sides are in the table's escaped form, which is also the form Marked works on, so
      // nothing needs decoding.
      if (after[i] == Marked(before[i])) {
        ++translated;
      } else {
        ADD_FAILURE() << before[i] << " became " << after[i];
      }
    }
  }
  std::printf("carry-over, %zu scripts: %zu of %zu places of the new versions translated (%.1f%%)\n", files, translated,
              places, places == 0 ? 0.0 : 100.0 * static_cast<double>(translated) / static_cast<double>(places));
  // Without a minimum, a run in which every script was skipped would pass with 0 of 0 places
  // translated.
  EXPECT_GT(places, 500u);
  EXPECT_EQ(translated, places);
}

// ---- Format directives.

TEST_F(TranslationTest, FormatChecksAgreeWithMsgfmt) {
  struct Case {
    const char* text;
    const char* translation;
  };
  const std::vector<Case> cases = {
      {"Latency: %d ms", "%s %d ms"},   {"Latency: %d ms", "%d ms"},     {"Latency: %d ms", "%i ms"},
      {"Latency: %d ms", "%c ms"},      {"Latency: %d ms", "%f ms"},     {"%s and %d", "%d and %s"},
      {"%s", "%q"},                     {"%5.2f", "%g"},                 {"%-5d", "%+d"},
      {"%d%%", "%d %%"},                {"%d%%", "%d%"},                 {"%d", "%d %d"},
      {"%s", "%1$s"},                   {"100%", "100%"},                {"%s %s", "%s"},
      {"%d", "no directive"},           {"plain", "%d"},                 {"%%", "%"},
      {"%s", "%S"},                     {"%u", "%x"},                    {"%a", "%E"},
      {"%10.3s", "%s"},                 {"%d", "%5%d"},                  {"%s", "%s%"},
  };
  std::string po = kHeader;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    po += "\n#, lua-format\nmsgctxt \"0:k" + std::to_string(i) + "\"\nmsgid \"" + cases[i].text + "\"\nmsgstr \"" +
          cases[i].translation + "\"\n";
  }
  Write("f.po", po);
  const auto lines = [&](const std::string& err) {
    // Only line numbers are compared, since the two tools word their messages differently. The set
    // also makes up for one tool giving several messages for a line where the other gives one.
    std::set<std::size_t> found;
    static const std::regex problem("f\\.po:(\\d+):");
    for (std::sregex_iterator it(err.begin(), err.end(), problem), end; it != end; ++it) found.insert(std::stoul((*it)[1]));
    return found;
  };
  // Both tools run inside the folder and get the bare name f.po, so their messages start alike.
  const Outcome msgfmt = Shell("cd " + folder_.string() + " && msgfmt --check-format -o /dev/null f.po");
  const std::string chunk = Compiled("game.luac", "print('Latency: %d ms')\n");
  const Outcome ours = Shell("cd " + folder_.string() + " && $CLI strings import game.luac f.po out.luac");
  EXPECT_EQ(ours.status, 2);
  EXPECT_FALSE(fs::exists(Path("out.luac")));
  EXPECT_EQ(lines(ours.err), lines(msgfmt.err)) << "ours:\n" << ours.err << "msgfmt:\n" << msgfmt.err;
  // Two empty sets would be equal as well; this makes sure that a good part of the cases was in
  // fact refused.
  EXPECT_GE(lines(ours.err).size(), 12u);
  EXPECT_NE(ours.err.find("f.po:" + std::to_string(LineOf(po, "msgstr \"%s %d ms\"")) +
                          ": argument 1 is %d in the text but %s in the translation"),
            std::string::npos)
      << ours.err;
}

TEST_F(TranslationTest, TextsWithDirectivesAreFlaggedAndChecked) {
  const std::string chunk = Compiled("game.luac",
                                     "print(string.format('Latency: %d ms', 5))\nprint('50% off')\nprint('100%')\n"
                                     "print(('%d%%'):format(9))\n");
  const Outcome exported = Shell("$CLI strings export " + chunk);
  EXPECT_NE(exported.out.find("#, lua-format\nmsgid \"Latency: %d ms\""), std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("#, lua-format\nmsgid \"%d%%\""), std::string::npos) << exported.out;
  EXPECT_EQ(exported.out.find("#, lua-format\nmsgid \"50% off\""), std::string::npos) << "prose: '% o' is no directive";
  EXPECT_EQ(exported.out.find("#, lua-format\nmsgid \"100%\""), std::string::npos);
  // A table carries no flags: the text decides.
  Outcome tsv = Shell("$CLI strings export --format tsv " + chunk);
  // The translation is the last column and empty, so the text's row ends in a tab and a newline,
  // and the new text goes between them. In a replacement string regex_replace treats $ as special
  // but not %, so the directive arrives as written.
  std::string table = std::regex_replace(tsv.out, std::regex("Latency: %d ms\t\n"), "Latency: %d ms\tLatenz: %s ms\n");
  Write("t.tsv", table);
  Outcome import = Shell("$CLI strings import --format tsv " + chunk + " " + Path("t.tsv") + " " + Path("out.luac"));
  EXPECT_EQ(import.status, 2);
  EXPECT_NE(import.err.find(Path("t.tsv") + ":" + std::to_string(LineOf(table, "Latenz")) + ": argument 1 is %d in the text but %s"),
            std::string::npos) << import.err;
}

// ---- Reading PO files as gettext does.

TEST_F(TranslationTest, APoFileIsReadAsGettextReadsIt) {
  const std::string chunk = Compiled("game.luac", "print('Hello')\n");
  struct Case {
    const char* name;
    std::string po;
    std::string problem;                  // empty: imported, printing `prints`
    // Without a value msgfmt isn't asked at all. False beside a non-empty problem marks a rule of
    // the importer's own, such as a context that must be a place, which msgfmt knows nothing of.
    std::optional<bool> msgfmtRefuses;    // where gettext has a verdict of its own
    std::string prints = "Salut\n";
  };
  const std::string header = kHeader;
  const std::string latin1Header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n";
  // The pattern matches real line ends. The \n inside the header's quoted field is a backslash and
  // an n, and stays.
  const std::string crHeader = std::regex_replace(header, std::regex("\n"), "\r");
  const std::vector<Case> cases = {
      {"plain", header + "\nmsgid \"Hello\"\nmsgstr \"Salut\"\n", "", false},
      {"tokens on one line", header + "\nmsgid \"Hello\" msgstr \"Sal\" \"ut\"\n", "", false},
      {"CR line ends", crHeader + "\rmsgid \"Hello\"\rmsgstr \"Salut\"\r", "", false},
      {"CR LF line ends", std::regex_replace(header + "\nmsgid \"Hello\"\nmsgstr \"Salut\"\n", std::regex("\n"), "\r\n"), "", false},
      {"a byte order mark", "\xEF\xBB\xBF" + header + "\nmsgid \"Hello\"\nmsgstr \"Salut\"\n", "", std::nullopt},
      {"ISO-8859-1", latin1Header + "\nmsgid \"Hello\"\nmsgstr \"\xE0 bient\xF4t\"\n", "", false, "à bientôt\n"},
      {"a plural entry's first form", header + "\nmsgid \"Hello\"\nmsgid_plural \"Hellos\"\nmsgstr[0] \"Salut\"\nmsgstr[1] \"Saluts\"\n", "", false},
      {"a duplicate entry", header + "\nmsgid \"Hello\"\nmsgstr \"Salut\"\n\nmsgid \"Hello\"\nmsgstr \"Hi\"\n",
       ":9: a second entry for the same text; the first is on line 6", true},
      {"a stray msgstr", header + "\nmsgid \"Hello\"\nmsgstr \"Salut\"\nmsgstr \"Hi\"\n",
       ":8: msgstr without its msgid: the entry of line 6 has its msgstr already", true},
      {"msgstr[1] before msgstr[0]", header + "\nmsgid \"Hello\"\nmsgid_plural \"Hellos\"\nmsgstr[1] \"Saluts\"\n",
       ":8: msgstr[1] without msgstr[0]", true},
      {"a comment inside an entry", header + "\nmsgid \"Hello\"\n# note\nmsgstr \"Salut\"\n", ":7: a comment inside the entry of line 6", true},
      {"an unknown code page", std::regex_replace(header, std::regex("65001"), "4294967295") + "\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
       ":4: X-Veskor-Code-Page \"4294967295\" is no code page", false},
      {"an unknown charset", std::regex_replace(header, std::regex("UTF-8"), "NO-SUCH-SET") + "\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
       ":3: unknown charset NO-SUCH-SET", std::nullopt},
      {"not UTF-8", header + "\nmsgid \"Hello\"\nmsgstr \"Sal\xC3(ut\"\n", ":7: msgstr: not valid UTF-8", true},
      {"a context that is no place", header + "\nmsgctxt \"menu\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
       ":6: msgctxt \"menu\" is no place of a chunk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("t.po", c.po);
    // An output left by an earlier, successful case would otherwise make a refused import look as
    // if it had written a file.
    fs::remove(Path("out.luac"));
    const Outcome import = Shell("$CLI strings import " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
    if (c.problem.empty()) {
      ASSERT_EQ(import.status, 0) << import.err;
      EXPECT_EQ(Shell("lua5.1 " + Path("out.luac")).out, c.prints);
    } else {
      EXPECT_EQ(import.status, 2);
      EXPECT_NE(import.err.find(Path("t.po") + c.problem), std::string::npos) << import.err;
      EXPECT_FALSE(fs::exists(Path("out.luac"))) << "nothing written";
    }
    // This asks whether there is a value, not whether it is true, so the cases with false are
    // checked against msgfmt too.
    if (c.msgfmtRefuses) {
      EXPECT_EQ(Shell("msgfmt -o /dev/null " + Path("t.po")).status != 0, *c.msgfmtRefuses);
    }
  }
}

TEST_F(TranslationTest, MessagesQuoteLongValuesInPartAndNamePluralFormsIgnored) {
  const std::string chunk = Compiled("game.luac", "print('Hello')\n");
  const std::string long_(5000, 'x');
  Write("t.po", std::string(kHeader) + "\nmsgctxt \"0:k1\"\nmsgid \"" + long_ + "\"\nmsgstr \"y\"\n");
  Outcome import = Shell("$CLI strings import " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
  EXPECT_EQ(import.status, 2);
  // An entry with a place must also have the text now found there. If it differs, the import is
  // refused instead of counting the entry as unmatched.
  EXPECT_NE(import.err.find("is \"Hello\" now, not \"xxx"), std::string::npos) << import.err;
  EXPECT_LT(import.err.size(), 800u) << "a few hundred bytes of the value, not all of it";
  Write("p.po", std::string(kHeader) + "\nmsgid \"Hello\"\nmsgid_plural \"Hellos\"\nmsgstr[0] \"Salut\"\nmsgstr[1] \"Saluts\"\n");
  import = Shell("$CLI strings import " + chunk + " " + Path("p.po") + " " + Path("out.luac"));
  ASSERT_EQ(import.status, 0);
  EXPECT_NE(import.err.find(Path("p.po") + ":9: msgstr[1] and the forms after it are ignored"), std::string::npos) << import.err;
}

TEST_F(TranslationTest, ALanguageMakesAFileMsgfmtChecksWithoutWarnings) {
  const std::string chunk = Compiled("game.luac", "print('Hello')\n");
  ASSERT_EQ(Shell("$CLI strings export --language zh_CN -o " + Path("zh.po") + " " + chunk).status, 0);
  const Outcome check = Shell("msgfmt --check -o /dev/null " + Path("zh.po"));
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");
  // The quotes carry a real newline through the shell into the option's value. A bad option ends
  // in status 1, whereas a translation file with a problem ends in 2.
  EXPECT_EQ(Shell("$CLI strings export --language 'zh_CN\nX-Bad: 1' " + chunk).status, 1) << "no header lines from an option";
}

// ---- Code pages.

TEST_F(TranslationTest, AChunkOfAnotherCodePageIsRefusedUnlessMixed) {
  // The second string matters: 'Hello' has the same bytes in UTF-8 and GBK, while '你好' is in UTF-8
  // and would clash with translations written as GBK.
  const std::string chunk = Compiled("game.luac", "print('Hello')\nprint('你好')\n");
  Write("t.po", std::string(kHeader) + "\nmsgid \"Hello\"\nmsgstr \"再见\"\n");
  Outcome import = Shell("$CLI strings import --codepage gbk " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
  EXPECT_EQ(import.status, 2);
  EXPECT_NE(import.err.find("its strings are in 65001 (UTF-8), the translations would be in 936 (GB2312)"), std::string::npos)
      << import.err;
  EXPECT_FALSE(fs::exists(Path("out.luac")));
  import = Shell("$CLI strings import --mixed --codepage gbk " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
  ASSERT_EQ(import.status, 0) << import.err;
  // After a mixed import the first line is GBK and the second still UTF-8, so head passes on just
  // the one that iconv can decode.
  EXPECT_EQ(Shell("lua5.1 " + Path("out.luac") + " | head -1 | iconv -f GBK -t UTF-8").out, "再见\n");
}

TEST_F(TranslationTest, SimplifiedBecomesTraditionalForBig5) {
  // GBK bytes of 简体中文: 简 has no Big5 form.
  const std::string gbk = Compiled("gbk.luac", "print(" + veskor::test::LuaLiteral("\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4") + ")\n");
  Outcome plain = Shell("$CLI reencode --from gbk --to big5 " + gbk + " " + Path("plain.luac"));
  // A string that doesn't fit the target code page is left whole and counted, not converted in
  // part. The import further down is stricter with a translation that doesn't fit: it refuses the
  // file.
  EXPECT_NE(plain.err.find("1 left as they were"), std::string::npos) << plain.err;
  Outcome hant = Shell("$CLI reencode --hant --from gbk --to big5 " + gbk + " " + Path("hant.luac"));
  ASSERT_EQ(hant.status, 0) << hant.err;
  EXPECT_EQ(Shell("lua5.1 " + Path("hant.luac") + " | iconv -f BIG5 -t UTF-8").out, "簡體中文\n");

  const std::string chunk = Compiled("game.luac", "print('Chinese')\n");
  Write("t.po", std::string(kHeader) + "\nmsgid \"Chinese\"\nmsgstr \"简体中文\"\n");
  Outcome import = Shell("$CLI strings import --codepage big5 " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
  EXPECT_EQ(import.status, 2);
  EXPECT_NE(import.err.find("the code page 950 (BIG5) cannot hold the translation \"简体中文\""), std::string::npos) << import.err;
  import = Shell("$CLI strings import --hant --codepage big5 " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
  ASSERT_EQ(import.status, 0) << import.err;
  // 简 and 体 become 簡 and 體, which Big5 can hold; 中文 is the same in both scripts.
  EXPECT_EQ(Shell("lua5.1 " + Path("out.luac") + " | iconv -f BIG5 -t UTF-8").out, "簡體中文\n");
}

// ---- Several files, other forms, the report.

TEST_F(TranslationTest, SeveralFilesInOneFileAndOutIntoAFolder) {
  Compiled("a.luac", "print('Hello')\nprint('Only in a')\n");
  Compiled("b.luac", "print('Hello')\n");
  Write("c.luac", "not a chunk");
  // Relative names matter here: the export puts the file name as given in front of each place, as
  // in a.luac:0:k1.
  const std::string in = "cd " + folder_.string() + " && ";
  Outcome exported = Shell(in + "$CLI strings export -o game.pot a.luac c.luac b.luac");
  // One unreadable chunk makes the status 2 but doesn't stop the run: a.luac before it and b.luac
  // after it are both in the template.
  EXPECT_EQ(exported.status, 2) << "c.luac failed";
  EXPECT_NE(exported.err.find("c.luac"), std::string::npos);
  const std::string pot = ReadFile(Path("game.pot"));
  EXPECT_NE(pot.find("#: a.luac:0:k1 b.luac:0:k1\nmsgid \"Hello\"\n"), std::string::npos) << pot;
  EXPECT_NE(pot.find("#: a.luac:0:k2\nmsgid \"Only in a\"\n"), std::string::npos) << pot;
  Write("zh.po", Translate(pot, {{"Hello", "你好"}}));
  fs::create_directories(Path("out"));
  // With -d the translations come first and any number of chunks follow, unlike the form for one
  // chunk, which takes chunk, translations and output in that order.
  const Outcome import = Shell(in + "$CLI strings import -d out zh.po a.luac c.luac b.luac");
  EXPECT_EQ(import.status, 2);
  EXPECT_NE(import.err.find("c.luac"), std::string::npos) << import.err;
  EXPECT_EQ(Shell("lua5.1 " + Path("out/a.luac")).out, "你好\nOnly in a\n");
  EXPECT_EQ(Shell("lua5.1 " + Path("out/b.luac")).out, "你好\n");
  EXPECT_FALSE(fs::exists(Path("out/c.luac")));
  // Outputs are named after the file alone, without its folder, so both of these would end up as
  // out/a.luac.
  EXPECT_EQ(Shell(in + "$CLI strings import -d out zh.po a.luac sub/a.luac").status, 1) << "two files named a.luac";
}

TEST_F(TranslationTest, TsvAndJsonImportAsAPoFileDoes) {
  // The second string holds a real tab once Lua has compiled it. The table must escape it, or it
  // would split the row, and the import must leave it intact.
  const std::string chunk = Compiled("game.luac", "print('Hello')\nprint('tab\\there')\n");
  struct Case {
    const char* format;
    std::string filled;  // the export with Hello translated
  };
  const std::string tsv = Shell("$CLI strings export --format tsv " + chunk).out;
  const std::string json = Shell("$CLI strings export --format json " + chunk).out;
  // The replacement below relies on exactly this row ending. Had the form changed, regex_replace
  // would quietly return the table untranslated.
  ASSERT_NE(tsv.find("0:k1\tyes\tHello\t\n"), std::string::npos) << tsv;
  const std::vector<Case> cases = {
      {"tsv", std::regex_replace(tsv, std::regex("Hello\t\n"), "Hello\tBonjour\n")},
      {"json", std::regex_replace(json, std::regex("\"Hello\", \"translation\": \"\""), "\"Hello\", \"translation\": \"Bonjour\"")},
      {"json", Shell("$CLI strings export --format json " + chunk +
                     " | jq '(.strings[] | select(.text == \"Hello\") | .translation) = \"Bonjour\"'").out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Write("t.table", c.filled);
    const Outcome import = Shell("$CLI strings import --format " + std::string(c.format) + " " + chunk + " " + Path("t.table") + " " + Path("out.luac"));
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(Shell("lua5.1 " + Path("out.luac")).out, "Bonjour\ntab\there\n");
  }
  // Problems by line, and nothing written.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"tsv", tsv + "0:k9\tyes\n"},
      {"tsv", std::regex_replace(tsv, std::regex("Hello\t\n"), "Hello\tBon\\qjour\n")},
      {"json", "{\"strings\": [\n  {\"text\": \"Hello\", \"translation\": \"Bonjour\"},\n  {\"text\": \"Hello\" \"translation\": 1}\n]}\n"},
      {"json", "{\"strings\": [\n  {\"text\": \"Hello\", \"translation\": \"Bonjour\"},\n  {\"text\": \"Hello\", \"translation\": \"Hi\"}\n]}\n"},
  };
  const std::vector<std::string> problems = {":4: 2 cells, but the header row names 4 columns", ":2: unknown escape",
                                             ":3: expected ',' or '}'", ":3: a second entry for the same text; the first is on line 2"};
  for (std::size_t i = 0; i < broken.size(); ++i) {
    Write("b.table", broken[i].second);
    fs::remove(Path("out.luac"));
    const Outcome import = Shell("$CLI strings import --format " + broken[i].first + " " + chunk + " " + Path("b.table") + " " + Path("out.luac"));
    EXPECT_EQ(import.status, 2) << i;
    EXPECT_NE(import.err.find(Path("b.table") + problems[i]), std::string::npos) << import.err;
    EXPECT_FALSE(fs::exists(Path("out.luac")));
  }
}

TEST_F(TranslationTest, TheImportCountsAndReportsWhatIsLeft) {
  const std::string chunk = Compiled("game.luac", "print('Hello')\nprint('World')\n");
  const std::string po = std::string(kHeader) + "\nmsgid \"Hello\"\nmsgstr \"Salut\"\n\nmsgid \"Goodbye\"\nmsgstr \"Adieu\"\n";
  Write("t.po", po);
  const Outcome import =
      Shell("$CLI strings import --report " + Path("report.txt") + " " + chunk + " " + Path("t.po") + " " + Path("out.luac"));
  ASSERT_EQ(import.status, 0) << import.err;
  // Leftovers on either side are counted but are no error. The exact comparison also fixes the
  // singular wording for a count of one.
  EXPECT_EQ(import.err, "veskor-cli: strings import: 1 place changed, 1 text without translation, 1 entry matched nothing\n");
  // World is the third constant after print and Hello, hence 0:k2. The obsolete entry is given by
  // its line in the PO file, here 9, where its msgid stands.
  EXPECT_EQ(ReadFile(Path("report.txt")),
            "# texts without translation: 1\nuntranslated\t0:k2\t\"World\"\n# entries that matched nothing: 1\nobsolete\t" +
                Path("t.po") + ":" + std::to_string(LineOf(po, "msgid \"Goodbye\"")) + "\t\"Goodbye\"\n");
}

}  // namespace
