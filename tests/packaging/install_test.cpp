/*
 * SetUpTestSuite installs once per suite into a directory named after the process id, or adopts a
 * prefix given in the environment, and SetUp makes each test stop at once with the install output
 * if that step failed. The tree test matches every installed path against a manifest of octal
 * modes and fnmatch patterns read by expectedFiles. The other tests start external tools through
 * shell, which merges standard error into the captured output, with every path passed through
 * quote. Those tools are the LV2 lister, the VST3 host test binary, the command-line tool and its
 * manual page, the Python package and the desktop-entry validator.
 */
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Installs the build into a temporary prefix with `cmake --install` and checks the tree as hosts, the
// desktop and the manual see it.
namespace fs = std::filesystem;

namespace
{
const char* const kLv2Uri = "https://quenbysound.example/plugins/gravelhorn";

// Exit code of a command, or -1 when popen failed or the child did not exit normally, together
// with everything it printed.
struct Result
{
  int status;
  std::string out;
};

// Wraps a word in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and a path with spaces stays one argument.
std::string quote(const std::string& word)
{
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, not an
// error.
std::string slurp(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command line; standard output and error together.
Result shell(const std::string& command)
{
  std::string out;
  // Appending 2>&1 sends the command's errors down the same pipe, so they appear in the assertion
  // messages.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return {-1, "popen failed"};
  char buffer[4096];
  size_t n;
  // Reads until end of file, so the call blocks until the command closes its output.
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    out.append(buffer, n);
  const int raw = ::pclose(pipe);
  // pclose returns a wait status, and only a normal exit carries an exit code; a command killed by
  // a signal reports -1.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

// One manifest entry: permission bits and a path pattern relative to the prefix.
struct Expected
{
  unsigned mode;
  std::string pattern;
};

// Each manifest line that is not blank and does not start with # reads as "mode pattern", with the
// mode in octal, so "644 bin/x" gives 0644.
std::vector<Expected> expectedFiles()
{
  std::vector<Expected> list;
  std::istringstream lines(slurp(GRAVELHORN_EXPECTED_FILES));
  std::string line;
  while (std::getline(lines, line))
  {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string mode, pattern;
    words >> mode >> pattern;
    list.push_back({static_cast<unsigned>(std::stoul(mode, nullptr, 8)), pattern});
  }
  return list;
}

// The members are static so that the costly install runs once for the suite and each test only
// reads the tree.
class InstalledTree : public ::testing::Test
{
protected:
  // GRAVELHORN_INSTALLED_PREFIX checks an existing installation instead, such as /usr after installing
  // the package; the tree test then fails on every file of other packages, so leave it out there.
  static void SetUpTestSuite()
  {
    // No install runs here, and the status is forced to 0 so SetUp passes; temporary stays empty,
    // so teardown never deletes the adopted prefix.
    if (const char* installed = std::getenv("GRAVELHORN_INSTALLED_PREFIX"))
    {
      prefix = installed;
      install = {0, ""};
      return;
    }
    // The process id in the name keeps concurrent runs from sharing one prefix.
    temporary = fs::temp_directory_path() / ("gravelhorn_install_" + std::to_string(::getpid()));
    prefix = temporary;
    // Removes leftovers of an earlier run with the same id, which would otherwise show up as
    // unexpected files.
    fs::remove_all(prefix);
    install = shell(quote(GRAVELHORN_CMAKE) + " --install " + quote(GRAVELHORN_BINARY_DIR) + " --prefix " +
                    quote(prefix.string()));
  }
  static void TearDownTestSuite()
  {
    // Deletes only the directory this suite created itself.
    if (!temporary.empty())
      fs::remove_all(temporary);
  }

  void SetUp() override { ASSERT_EQ(install.status, 0) << install.out; }

  static fs::path prefix;
  static fs::path temporary;
  static Result install;
};

fs::path InstalledTree::prefix;
fs::path InstalledTree::temporary;
Result InstalledTree::install;

TEST_F(InstalledTree, holdsEveryListedFileWithItsModeAndNothingElse)
{
  const auto expected = expectedFiles();
  ASSERT_FALSE(expected.empty());
  // Counts the files matched by each pattern so that patterns matching nothing can be reported
  // after the walk.
  std::map<std::string, int> matches;
  for (const auto& entry : fs::recursive_directory_iterator(prefix))
  {
    const std::string relative = fs::relative(entry.path(), prefix).string();
    struct stat info;
    // lstat does not follow a symlink, so a link fails the plain-file check instead of passing as
    // its target.
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0) << relative;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    const unsigned mode = info.st_mode & 07777;
    // Directories are not listed in the manifest; each one must have mode 0755.
    if (S_ISDIR(info.st_mode))
    {
      EXPECT_EQ(mode, 0755u) << relative;
      continue;
    }
    EXPECT_TRUE(S_ISREG(info.st_mode)) << relative << " is not a plain file";
    bool listed = false;
    for (const auto& file : expected)
      if (::fnmatch(file.pattern.c_str(), relative.c_str(), FNM_PATHNAME) == 0)
      {
        listed = true;
        ++matches[file.pattern];
        EXPECT_EQ(mode, file.mode) << relative << std::oct << ": mode " << mode;
      }
    EXPECT_TRUE(listed) << relative << " is installed but not expected";
  }
  // operator[] yields 0 for a pattern that no file matched.
  for (const auto& file : expected)
    EXPECT_GT(matches[file.pattern], 0) << file.pattern << " is missing";
}

TEST_F(InstalledTree, lv2HostsFindTheInstalledBundle)
{
  // Points the lilv tools at the installed lv2 directory, so the bundle must be found there.
  const std::string env = "LV2_PATH=" + quote((prefix / "lib/lv2").string()) + " ";
  const Result list = shell(env + "lv2ls");
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find(kLv2Uri), std::string::npos) << list.out;

  const Result info = shell(env + "lv2info " + kLv2Uri);
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("GRAVELHORN"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Quenby Sound"), std::string::npos) << info.out;
  // The binary lilv would load is the installed one.
  const std::string binary = "Binary:            file://" + (prefix / "lib/lv2/GRAVELHORN.lv2/").string();
  EXPECT_NE(info.out.find(binary), std::string::npos) << info.out;
}

// The VST3 host tests of the built bundle, run on the installed one.
TEST_F(InstalledTree, vst3HostTestsPassOnTheInstalledBundle)
{
  const fs::path bundle = prefix / "lib/vst3/GRAVELHORN.vst3";
  ASSERT_TRUE(fs::is_directory(bundle));
  // The variable points the host tests at the installed bundle; with --gtest_brief=1 the output
  // holds only failures and the summary that carries PASSED.
  const Result host = shell("GRAVELHORN_VST3_BUNDLE=" + quote(bundle.string()) + " " +
                            quote(GRAVELHORN_VST3_HOST_TESTS) + " --gtest_brief=1");
  EXPECT_EQ(host.status, 0) << host.out;
  EXPECT_NE(host.out.find("PASSED"), std::string::npos) << host.out;
}

TEST_F(InstalledTree, installedToolRunsOutsideTheBuildAndItsManualPageIsItsHelp)
{
  const std::string tool = quote((prefix / "bin/gravelhorn").string());
  // Running from / keeps any relative path into the build tree from resolving.
  const Result version = shell("cd / && " + tool + " --version");
  ASSERT_EQ(version.status, 0) << version.out;
  EXPECT_EQ(version.out, std::string("gravelhorn ") + GRAVELHORN_VERSION + "\n");

  // The page the tool prints must equal the installed page byte for byte once that page is
  // decompressed.
  const Result page = shell(tool + " --man-page");
  ASSERT_EQ(page.status, 0) << page.out;
  const Result installed = shell("gzip -dc " + quote((prefix / "share/man/man1/gravelhorn.1.gz").string()));
  ASSERT_EQ(installed.status, 0) << installed.out;
  EXPECT_EQ(installed.out, page.out);
  // man finds it by name under the prefix, and groff renders it without a warning.
  const Result shown = shell("MANPATH=" + quote((prefix / "share/man").string()) +
                             " MANWIDTH=100 man --warnings gravelhorn | col -b");
  ASSERT_EQ(shown.status, 0) << shown.out;
  // groff's own warnings read "troff: <file>:N: warning: ..."; the help may speak of warnings itself.
  EXPECT_EQ(shown.out.find("warning:"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("gravelhorn render IN.wav OUT.wav"), std::string::npos) << shown.out;
}

TEST_F(InstalledTree, installedCaptureToolFindsItsPackageOutsideTheTree)
{
  const std::string tool = quote((prefix / "bin/gravelhorn-capture").string());
  // Run from /, the help can only appear if the installed tool finds its package without the build
  // tree.
  const Result help = shell("cd / && " + tool + " train --help");
  ASSERT_EQ(help.status, 0) << help.out;
  EXPECT_NE(help.out.find("REFERENCE.wav RECORDED.wav"), std::string::npos) << help.out;
  // Exit status 2, together with the message, separates a rejected missing input from success or a
  // crash.
  const Result missing = shell("cd / && " + tool + " train /nowhere/ref.wav /nowhere/rec.wav -o /tmp/x.nam");
  EXPECT_EQ(missing.status, 2) << missing.out;
  EXPECT_NE(missing.out.find("does not exist"), std::string::npos) << missing.out;
}

TEST_F(InstalledTree, installedCapturePackageLoadsTheInstalledTrainingPasses)
{
  // Without a hint from the environment, as a user's shell has none.
  const std::string package = quote((prefix / "share/gravelhorn/python").string());
  // env -u removes any hint, so the package has to set the variable itself. -B keeps Python from
  // writing bytecode into the installed tree, where those files would be unlisted. argv[1] puts
  // the installed package first on the path.
  const Result found =
      shell("cd / && env -u GRAVELHORN_PEDAL_GRADIENT /usr/bin/python3 -B -c 'import sys; "
            "sys.path.insert(0, sys.argv[1]); from gravelhorn_capture import pedal_gradient; "
            "print(pedal_gradient.available(3), pedal_gradient.available(6)); "
            "print(pedal_gradient.os.environ[pedal_gradient.ENVIRONMENT])' " +
            package);
  ASSERT_EQ(found.status, 0) << found.out;
  // Both availability checks must print True, and then the variable must name the installed
  // library.
  EXPECT_EQ(found.out,
            "True True\n" + (prefix / "lib/gravelhorn/libgravelhorn-pedal-gradient.so").string() + "\n");
}

TEST_F(InstalledTree, desktopEntryStartsTheInstalledStandaloneWithTheInstalledIcon)
{
  const fs::path entry = prefix / "share/applications/gravelhorn.desktop";
  // Validation runs only where the validator exists; std::system returns 0 only when command -v
  // finds it.
  if (std::system("command -v desktop-file-validate >/dev/null") == 0)
  {
    const Result valid = shell("desktop-file-validate " + quote(entry.string()));
    EXPECT_EQ(valid.status, 0) << valid.out;
    EXPECT_EQ(valid.out, "");
  }
  std::map<std::string, std::string> keys;
  std::istringstream lines(slurp(entry));
  std::string line;
  // A naive key=value parse in which a key repeated in a later group overwrites the earlier value.
  while (std::getline(lines, line))
    if (const auto equals = line.find('='); equals != std::string::npos)
      keys[line.substr(0, equals)] = line.substr(equals + 1);
  // The first word of Exec is the program; with no space, find returns npos and the whole value is
  // kept.
  const std::string program = keys["Exec"].substr(0, keys["Exec"].find(' '));
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find('/'), std::string::npos) << "Exec should name a program on the PATH: " << program;
  EXPECT_EQ(::access((prefix / "bin" / program).c_str(), X_OK), 0) << program << " is not installed";
  std::set<std::string> icons;
  // Stems are collected, so x.png or x.svg in any size directory both count as the icon name x.
  for (const auto& file : fs::recursive_directory_iterator(prefix / "share/icons/hicolor"))
    if (file.is_regular_file())
      icons.insert(file.path().stem().string());
  EXPECT_EQ(icons.count(keys["Icon"]), 1u) << "icon " << keys["Icon"] << " is not installed";
}
} // namespace
