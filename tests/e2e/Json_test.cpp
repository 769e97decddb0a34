// JSON Lines (-j), end to end: every record exactly, and every record read
// back by a JSON reader; names of any bytes round-trip; parallel runs into
// one stream stay apart.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Child.h"
#include "Expect.h"
#include "Json.h"

namespace {

// The end of a record: LF on POSIX, CR LF on Windows.
const std::string kEnd = kWin ? "\r\n" : "\n";

std::string Recs(std::initializer_list<std::string> recs) {
  std::string s;
  for (const auto& r : recs)
    s += r + kEnd;
  return s;
}

// The output with the last record's milliseconds as N.
std::string MaskMs(const std::string& out) {
  const std::string head = "{\"ms\":";
  const std::size_t k = out.rfind(head);
  if (k == std::string::npos) return out;
  const std::size_t e = out.find('}', k);
  if (e == std::string::npos) return out;
  return out.substr(0, k) + head + "N" + out.substr(e);
}

// Every record of out, read; a test fails when one is not valid JSON or not
// ended as a record is.
std::vector<JVal> Parse(const std::string& out) {
  std::vector<JVal> v;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t e = out.find(kEnd, at);
    if (e == std::string::npos) {
      ADD_FAILURE() << "a record without its end: " << out.substr(at);
      break;
    }
    const std::string line = out.substr(at, e - at);
    JVal j;
    std::string err;
    if (!ParseJson(line, j, err)) ADD_FAILURE() << err << ": " << line;
    if (j.kind != JVal::kObj) ADD_FAILURE() << "not an object: " << line;
    v.push_back(j);
    at = e + kEnd.size();
  }
  return v;
}

std::string ConfigRec(const std::string& dir, const std::string& in, bool dbg, bool sum = false,
                      bool sts = false, bool rec = false, bool sin = false, bool lst = false) {
  auto b = [](bool x) { return std::string(x ? "true" : "false"); };
  std::string json;  // the directory as a JSON string: a backslash doubled
  for (char c : Shown(dir)) {
    if (c == '\\') json += '\\';
    json += c;
  }
  return "{\"config\":{\"prg\":\"ZtmScn\",\"ver\":6,\"ext\":\"2026-10-06\",\"dbg\":" + b(dbg) +
         ",\"vrb\":true,\"bin\":false,\"dir\":\"" + json + "\",\"in\":\"" + in +
         "\",\"out\":\"\",\"sum\":" + b(sum) + ",\"sts\":" + b(sts) + ",\"rec\":" + b(rec) +
         ",\"sin\":" + b(sin) + ",\"jsn\":true,\"lst\":" + b(lst) +
         ",\"mul\":false,\"qui\":false}}";
}

class JsonRun : public ::testing::Test {
 protected:
  std::string dir = TempDir();
};

// Verbose and debug: the configuration, a record per telegram (format 7:
// with its reference), the file's record, the total, the count of files
// opened, the time.  No Open or Close record: the file's record has it.
TEST_F(JsonRun, VerboseDebugFormat7) {
  WriteFile(dir + "/x.ztm", Hex("07 0600 2A000000 4142 0500 01000000 43"));
  TRun r = RunExe({"-j", "-v", "-d", "x.ztm"}, dir);
  EXPECT_EQ(
      MaskMs(r.out),
      Recs({ConfigRec(dir, "x.ztm", true), "{\"pos\":1,\"len\":2,\"ref\":42,\"data\":\"4142\"}",
            "{\"pos\":9,\"len\":1,\"ref\":1,\"data\":\"43\"}",
            "{\"path\":\"x.ztm\",\"status\":\"ok\",\"fmt\":7,\"cnt\":2,\"top\":16}",
            "{\"files\":1,\"ok\":1,\"bad\":0,\"cnt\":2}", "{\"opn\":1}", "{\"ms\":N}"}));
  const std::vector<JVal> v = Parse(r.out);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[0]["config"].Keys(),
            "prg,ver,ext,dbg,vrb,bin,dir,in,out,sum,sts,rec,sin,jsn,lst,mul,qui");
  EXPECT_EQ(v[0]["config"]["dir"].s, Shown(dir));
  EXPECT_EQ(v[1]["ref"].n, 42u);
  EXPECT_EQ(v[3]["top"].n, 16u);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}

struct TRecCase {
  const char* name;
  std::string bytes;
  std::string rec;  // the file's record, after its path
  int code;         // with -e
};

class JsonFileTable : public ::testing::TestWithParam<TRecCase> {};

// One file's record for each kind of file: numbers in decimal, the first
// fault only.
TEST_P(JsonFileTable, Record) {
  const TRecCase& c = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/f.ztm", c.bytes);
  TRun r = RunExe({"-j", "-e", "f.ztm"}, dir);
  const std::string bad = c.code == 1 ? "1,\"ok\":0,\"bad\":1" : "1,\"ok\":1,\"bad\":0";
  const std::vector<JVal> v = Parse(r.out);
  ASSERT_EQ(v.size(), 3u) << r.out;
  EXPECT_EQ(MaskMs(r.out),
            Recs({"{\"path\":\"f.ztm\"," + c.rec,
                  "{\"files\":" + bad + ",\"cnt\":" + std::to_string(v[0]["cnt"].n) + "}",
                  "{\"ms\":N}"}));
  EXPECT_EQ(v[0]["path"].s, "f.ztm");
  EXPECT_EQ(r.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JsonFileTable,
    ::testing::Values(
        TRecCase{"Intact", Hex("03 0100 41 0200 4243"),
                 "\"status\":\"ok\",\"fmt\":3,\"cnt\":2,\"top\":8}", 0},
        TRecCase{"Empty", "",
                 "\"status\":\"bad\",\"fmt\":0,\"cnt\":0,\"top\":0,\"fault\":{\"text\":\"Open: "
                 "cannot read format\",\"pos\":0,\"top\":0}}",
                 1},
        TRecCase{"CutInPayload", Hex("07 0600 2A000000 4142 0700 01000000 43"),
                 "\"status\":\"bad\",\"fmt\":7,\"cnt\":1,\"top\":15,\"fault\":{\"text\":\"Read: "
                 "cannot read tel\",\"pos\":9,\"top\":15}}",
                 1},
        // After an unsupported code the walk goes on; its later fault is not
        // the file's first.
        TRecCase{"UnsupportedThenFault", Hex("05 0100 41 0000"),
                 "\"status\":\"bad\",\"fmt\":5,\"cnt\":1,\"top\":6,\"fault\":{\"text\":\"Open: "
                 "unsupported file format\",\"pos\":0,\"top\":1}}",
                 1}),
    [](const ::testing::TestParamInfo<TRecCase>& i) { return std::string(i.param.name); });

// Entries that are faulty without being files, and no input at all.  (A
// directory not entered: TreeLimit.DirectoryBeyondTheLimit.)
TEST_F(JsonRun, EntriesThatAreNotFiles) {
  const std::string deep(125, 'd');  // entered: with -j a path is as long as the system allows
  ASSERT_EQ(mkdir((dir + "/" + deep).c_str(), 0755), 0);
  TRun r = RunExe({"-j", "-r", "-e", "*.ztm"}, dir);
  EXPECT_EQ(MaskMs(r.out), Recs({"{\"path\":\"*.ztm\",\"status\":\"none\"}",
                                 "{\"files\":0,\"ok\":0,\"bad\":0,\"cnt\":0}", "{\"ms\":N}"}));
  EXPECT_EQ(r.code, 2);
  Parse(r.out);
  WriteFile(dir + "/list", "nothing*.ztm\n");
  r = RunExe({"-j", "-l", "list"}, dir);
  EXPECT_EQ(
      MaskMs(r.out),
      Recs({"{\"path\":\"nothing*.ztm\",\"status\":\"bad\",\"fault\":{\"text\":\"no match\"}}",
            "{\"files\":1,\"ok\":0,\"bad\":1,\"cnt\":0}", "{\"ms\":N}"}));
  r = RunExe({"-j", "-e", "-s", "*.none"}, dir);
  EXPECT_EQ(MaskMs(r.out), Recs({"{\"path\":\"*.none\",\"status\":\"none\"}",
                                 "{\"files\":0,\"ok\":0,\"bad\":0,\"cnt\":0}", "{\"ms\":N}"}));
  EXPECT_EQ(r.code, 2);
}

// A command-line error with -j: its text on standard error as ever, and
// standard output JSON from its first byte: the milliseconds as a record.
TEST_F(JsonRun, CommandLineErrorsStayJson) {
  WriteFile(dir + "/a.ztm", Hex("03"));
  struct TCase {
    std::vector<std::string> args;
    std::string err;
  };
  const TCase cases[] = {
      {{"-j", "-l", "missing.txt"},
       "Error: Cannot read list: 'missing.txt'\r\r\nTry 'ZtmScn -h' for help.\r\n"},
      {{"-j", "-s", "x", "y", "z"},
       "Error: Unexpected argument: 'z'\r\r\nTry 'ZtmScn -h' for help.\r\n"},
      {{"-z", "-j"}, "Error: Invalid option: 'z'\r\r\nTry 'ZtmScn -h' for help.\r\n"}};
  for (const TCase& c : cases) {
    const TRun r = RunExe(c.args, dir);
    EXPECT_EQ(MaskMs(r.out), Recs({"{\"ms\":N}"})) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.code, 255) << c.args[1];
    Parse(r.out);
  }
}

// Standard input and a list: each file's record under its name.
TEST_F(JsonRun, StandardInputAndList) {
  TStdin in;
  in.pieces = {Hex("03 01"), Hex("00 41")};
  in.pauseMs = 20;
  TRun r = RunExeInput({"-j", "-i", "-v"}, dir, in);
  EXPECT_EQ(MaskMs(r.out),
            Recs({ConfigRec(dir, "-", false, false, false, false, true),
                  "{\"path\":\"-\",\"status\":\"ok\",\"fmt\":3,\"cnt\":1,\"top\":4}",
                  "{\"files\":1,\"ok\":1,\"bad\":0,\"cnt\":1}", "{\"opn\":1}", "{\"ms\":N}"}));
  Parse(r.out);
}

#ifndef ZTMSCN_WINE

// Names of any bytes: escaped as RFC 8259 asks, and a name that is not
// UTF-8 carries its bytes in hex.  Read back, the record names the file.
TEST_F(JsonRun, NamesRoundTrip) {
  const std::vector<std::string> names = {
      "q\"uote.ztm",    "back\\slash.ztm", "line\nfeed.ztm",
      "car\rriage.ztm", "t\tab.ztm",       "one\x01.ztm",
      "del\x7f.ztm",    "caf\xC3\xA9.ztm", "\xE6\x95\xB0\xE6\x8D\xAE.ztm",
      "bad\xFF.ztm",    "cut\xE6\x95.ztm"};
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string sub = dir + "/" + std::to_string(k);
    mkdir(sub.c_str(), 0755);
    WriteFile(sub + "/" + names[k], Hex("03 0000"));
    TRun r = RunExe({"-j", "*"}, sub);
    const std::vector<JVal> v = Parse(r.out);
    ASSERT_EQ(v.size(), 3u) << r.out;
    const JVal& f = v[0];
    EXPECT_EQ(f["fault"]["text"].s, "Read: tel len is zero");
    std::string real = f["path"].s;
    if (f.Has("path_hex")) {
      EXPECT_EQ(f.Keys(), "path,path_hex,status,fmt,cnt,top,fault");
      real.clear();
      const std::string& h = f["path_hex"].s;
      for (std::size_t j = 0; j + 1 < h.size(); j += 2)
        real += static_cast<char>(std::stoi(h.substr(j, 2), nullptr, 16));
      EXPECT_NE(f["path"].s.find("\xEF\xBF\xBD"), std::string::npos) << "no U+FFFD";
    } else {
      EXPECT_EQ(f.Keys(), "path,status,fmt,cnt,top,fault");
    }
    EXPECT_EQ(real, names[k]) << r.out;
  }
}

// A pattern that is not UTF-8 and matched nothing, and the configuration
// that shows it: the bytes in hex beside the text, as in a file's record.
TEST_F(JsonRun, NamesNotUtf8InEveryRecord) {
  const std::string pat = "bad\xFF*.ztm";
  TRun r = RunExe({"-j", "-v", "-s", pat, "out\xFE"}, dir);
  std::string config = ConfigRec(dir, "bad\\ufffd*.ztm", false, true);
  config.replace(config.find("\"in\":"), std::string("\"in\":\"bad\\ufffd*.ztm\"").size(),
                 "\"in\":\"bad\\ufffd*.ztm\",\"in_hex\":\"626164FF2A2E7A746D\"");
  config.replace(config.find("\"out\":\"\""), 8, "\"out\":\"out\\ufffd\",\"out_hex\":\"6F7574FE\"");
  EXPECT_EQ(MaskMs(r.out),
            Recs({config,
                  "{\"path\":\"bad\\ufffd*.ztm\",\"path_hex\":\"626164FF2A2E7A746D\","
                  "\"status\":\"none\"}",
                  "{\"files\":0,\"ok\":0,\"bad\":0,\"cnt\":0}", "{\"opn\":0}", "{\"ms\":N}"}));
  Parse(r.out);
}

// README's recipe for the faulty files, run as it stands: every faulty
// file and every directory not checked, nothing intact, also where a
// verdict line of text would be cut (a path of 100 characters and more).
TEST_F(JsonRun, ReadmeRecipeListsEveryFaultyFile) {
  if (access("/usr/bin/jq", X_OK) != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "jq is missing (apt-get install jq)";
    GTEST_SKIP() << "jq not installed (apt-get install jq)";
  }
  const std::string deep = "logs/" + std::string(95, 'd');
  const std::string deeper = deep + "/" + std::string(200, 'e');
  ASSERT_EQ(mkdir((dir + "/logs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/" + deep).c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/" + deeper).c_str(), 0755), 0);
  WriteFile(dir + "/logs/ok.ztm", Hex("03 0100 41"));
  WriteFile(dir + "/" + deep + "/" + std::string(20, 'f') + ".ztm", Hex("03 0000"));
  WriteFile(dir + "/" + deep + "/fine.ztm", Hex("03 0100 41"));
  WriteFile(dir + "/" + deeper + "/g.ztm", Hex("03 0000"));  // a path of 308 characters
  const std::string exe = ZTMSCN_EXE;
  const TRun r = RunFn([&] {
    if (chdir(dir.c_str()) != 0) _exit(201);
    const std::string cmd =
        exe + " -r -j \"logs/*.ztm\" | jq -r 'select(.status==\"bad\") | .path'";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(202);
  });
  EXPECT_EQ(r.out, deep + "/" + std::string(20, 'f') + ".ztm\n" + deeper + "/g.ztm\n");
  EXPECT_EQ(r.err, "");
}

#endif

// Four runs over one tree into one pipe: every record whole and readable,
// every file once, with its own fault.
TEST_F(JsonRun, ParallelRunsShareOneStream) {
  for (int p = 0; p < 4; ++p) {
    const std::string sub = dir + "/p" + std::to_string(p);
    mkdir(sub.c_str(), 0755);
    for (int k = 0; k < 40; ++k) {
      const std::string name = sub + "/f" + std::to_string(k) + ".ztm";
      WriteFile(name, k % 3 == 0 ? Hex("03 0100 41 02") : Hex("03 0100 41"));
    }
  }
  const std::string exe = ZTMSCN_EXE;
  TRun r = RunFn([&] {
    std::vector<pid_t> kids;
    for (int p = 0; p < 4; ++p) {
      const pid_t pid = fork();
      if (pid == 0) ExecExe({"-j", "-r", P("p" + std::to_string(p) + "/*.ztm")}, dir);
      kids.push_back(pid);
    }
    for (pid_t k : kids)
      waitpid(k, nullptr, 0);
    _exit(0);
  });
  std::map<std::string, int> seen;
  for (const JVal& v : Parse(r.out)) {
    if (!v.Has("path")) continue;
    const std::string& path = v["path"].s;
    ++seen[path];
    const int k = std::stoi(path.substr(path.find('f', 3) + 1));
    EXPECT_EQ(v["status"].s, k % 3 == 0 ? "bad" : "ok") << path;
    if (k % 3 == 0) {
      EXPECT_EQ(v["fault"]["text"].s, "Read: cannot read tel len") << path;
    }
  }
  EXPECT_EQ(seen.size(), 160u);
  for (const auto& s : seen)
    EXPECT_EQ(s.second, 1) << s.first;
}

}  // namespace
