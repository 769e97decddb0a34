// Shell completion (shell/): each file offers exactly the options of the
// program's own help text (and the aliases of -h and --version), bash's
// completion function answers as a user at a terminal expects, and every
// file is valid for its shell where that shell is installed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Child.h"
#include "Expect.h"

namespace {

const std::string kDir = ZTMSCN_SHELL_DIR;

std::string Text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The options of the help text: every quoted word that begins with '-', a
// placeholder after '=' (N, P, PATTERN) left off.
std::set<std::string> HelpOptions() {
  const TRun r = RunExe({"-h"});
  std::set<std::string> o = {"-?", "--help", "--version"};  // -h's aliases, and --version
  for (std::size_t k = 0; (k = r.out.find("'-", k)) != std::string::npos;) {
    const std::size_t e = r.out.find('\'', k + 1);
    std::string w = r.out.substr(k + 1, e - k - 1);
    const std::size_t eq = w.find('=');
    if (eq != std::string::npos && eq + 1 < w.size() && w[eq + 1] >= 'A' && w[eq + 1] <= 'Z') {
      w = w.substr(0, eq + 1);
    }
    if (w != "-") o.insert(w);  // "'-' standard input" names no option
    k = e + 1;
  }
  return o;
}

// Words of s that begin with '-', in the double-quoted lists given to opts.
std::set<std::string> BashOptions() {
  const std::string t = Text(kDir + "/ZtmScn.bash");
  std::set<std::string> o;
  for (std::size_t k = 0; (k = t.find("opts=\"", k)) != std::string::npos;) {
    const std::size_t e = t.find('"', k + 6);
    std::istringstream words(t.substr(k + 6, e - k - 6));
    for (std::string w; words >> w;) {
      if (w[0] == '-') o.insert(w);
    }
    k = e + 1;
  }
  return o;
}

// _arguments' option entries: '-x[...]' and '--word=-[...]', with its
// values when the entry lists them ('--word=-[...]:what:(a b)').
std::set<std::string> ZshOptions() {
  const std::string t = Text(kDir + "/_ZtmScn");
  std::set<std::string> o;
  for (std::size_t k = 0; (k = t.find("'-", k)) != std::string::npos;) {
    const std::size_t e = t.find('[', k);
    const std::size_t end = t.find('\'', e);
    std::string w = t.substr(k + 1, e - k - 1);
    if (w.size() > 1 && w.compare(w.size() - 2, 2, "=-") == 0) w.pop_back();
    const std::string entry = t.substr(e, end - e);
    const std::size_t open = entry.find(":(");
    if (open != std::string::npos) {
      std::istringstream v(entry.substr(open + 2, entry.find(')', open) - open - 2));
      for (std::string x; v >> x;)
        o.insert(w + x);
    } else {
      o.insert(w);
    }
    k = end;
  }
  return o;
}

// complete -o X (old style: -X), -l word (--word; with -x a value after
// "=", with -a its values).
std::set<std::string> FishOptions() {
  std::istringstream lines(Text(kDir + "/ZtmScn.fish"));
  std::set<std::string> o;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("complete -c ZtmScn -", 0) != 0) continue;
    std::istringstream words(line);
    std::string w, name, vals;
    bool old = false, value = false;
    while (words >> w) {
      if ((w == "-o" || w == "-l") && name.empty()) {
        old = w == "-o";
        words >> name;
        if (name.size() > 2 && name.front() == '\'') name = name.substr(1, name.size() - 2);
      } else if (w == "-x" || w == "-r") {  // a value: none or any file
        value = true;
      } else if (w == "-a") {
        std::getline(words, vals, '\'');
        std::getline(words, vals, '\'');
      }
    }
    if (name.empty()) continue;
    if (old) {
      o.insert("-" + name);
    } else if (!vals.empty()) {
      std::istringstream v(vals);
      for (std::string x; v >> x;)
        o.insert("--" + name + "=" + x);
    } else {
      o.insert("--" + name + (value ? "=" : ""));
    }
  }
  return o;
}

TEST(Completion, EveryOptionOfTheHelpAndNoOther) {
  const std::set<std::string> help = HelpOptions();
  ASSERT_GT(help.size(), 20u);
  EXPECT_EQ(BashOptions(), help);
  EXPECT_EQ(ZshOptions(), help);
  EXPECT_EQ(FishOptions(), help);
}

// bash's function as a terminal calls it: COMP_WORDS, COMP_CWORD, then
// COMPREPLY, in a directory of recordings and other files.
TEST(Completion, BashAnswers) {
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  for (const char* f : {"a.ztm", "b.txt", "c.ztm.gz", "d.ztm.zst", "e.ztm.xz", "f.ztmx"})
    WriteFile(dir + "/" + f, "");
  struct TCase {
    std::string words;  // the last one is completed
    std::string want;   // COMPREPLY sorted, one a line
  };
  const TCase cases[] = {
      {"ZtmScn --ta", "--table=csv\n--table=tsv\n"},
      {"ZtmScn --ex", "--exclude=\n"},
      {"ZtmScn --t", "--table=csv\n--table=tsv\n"},  // --tel= only after -p or -d
      {"ZtmScn -p --t", "--table=csv\n--table=tsv\n--tel=\n"},
      {"ZtmScn -d -s --p", "--pos=\n--progress\n"},
      {"ZtmScn -s ''", "a.ztm\nc.ztm.gz\nd.ztm.zst\ne.ztm.xz\nsub\n"},
      {"ZtmScn -l ''", "a.ztm\nb.txt\nc.ztm.gz\nd.ztm.zst\ne.ztm.xz\nf.ztmx\nsub\n"},
      {"ZtmScn -s s", "sub\n"},
  };
  for (const TCase& c : cases) {
    const std::string script = "source '" + kDir + "/ZtmScn.bash'; COMP_WORDS=(" + c.words +
                               "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); _ZtmScn; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
    const TRun r = RunFn([&] {
      if (chdir(dir.c_str()) != 0) _exit(201);
      execl("/bin/bash", "bash", "--norc", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(202);
    });
    EXPECT_EQ(r.out, c.want) << c.words << "\n" << r.err;
    EXPECT_EQ(r.code, 0) << c.words;
  }
}

// Each file as its shell reads it, without running it.
TEST(Completion, ValidForItsShell) {
  const struct {
    const char* shell;
    const char* flag;
    const char* file;
  } kShells[] = {{"/bin/bash", "-n", "ZtmScn.bash"},
                 {"/usr/bin/zsh", "-n", "_ZtmScn"},
                 {"/usr/bin/fish", "--no-execute", "ZtmScn.fish"}};
  int checked = 0;
  for (const auto& s : kShells) {
    if (access(s.shell, X_OK) != 0) continue;
    const std::string file = kDir + "/" + s.file;
    const TRun r = RunFn([&] {
      execl(s.shell, s.shell, s.flag, file.c_str(), static_cast<char*>(nullptr));
      _exit(202);
    });
    EXPECT_EQ(r.code, 0) << s.shell << ": " << r.err;
    ++checked;
  }
  if (checked < 3) GTEST_SKIP() << "zsh or fish not installed (apt-get install zsh fish)";
}

}  // namespace
