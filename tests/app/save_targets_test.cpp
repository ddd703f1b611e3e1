// Every kind of target a save can meet, for each of the three writers (record file, text export,
// workbook), saved through the program's --convert, which shares the writers with the window.
// Each case also runs with a file-size limit that stops the write part way. Where permissions
// matter the program runs as an unprivileged user (nobody, through setpriv) when the test runs
// as root; cases that need files of another owner are skipped when it does not.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/datarec.h"

namespace fs = std::filesystem;

namespace {

// The user that saves, and a group it belongs to besides its own.
struct Saver {
  uid_t uid;
  gid_t gid;
  bool unprivileged;  // permission bits apply to it
  bool viaSetpriv;
};
constexpr gid_t kSharedGroup = 4242;
constexpr gid_t kForeignGroup = 4243;
constexpr uid_t kOtherOwner = 0;
constexpr rlim_t kSizeLimit = 4096;
const std::string kEarlier = "earlier bytes\n";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& p, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
  std::ofstream(p, std::ios::binary) << bytes;
  ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0) << p;
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

std::string Sheet(const fs::path& xlsx) {
  const std::string command = "unzip -p '" + xlsx.string() + "' xl/worksheets/sheet1.xml";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// Every name below root (links not followed), so that anything left behind shows.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    names.insert(it->path().lexically_relative(root).string());
  }
  return names;
}

struct Outcome {
  bool exited = false;
  int code = -1;
  std::string err;
};

// One target kind. Prepare sets up the case folder (owned by the saver) and fills in the fields
// below; the bytes must then land in `final`.
struct Case {
  fs::path dir;
  std::string ext;
  Saver saver{};
  std::string target;                 // the name given to the program
  fs::path final;                     // the file that receives the bytes
  std::vector<fs::path> links;        // must stay symbolic links
  std::optional<fs::path> otherName;  // a hard link that must see the new bytes
  std::optional<mode_t> newMode;      // expected mode of a file that did not exist
};

struct Kind {
  const char* name;
  bool needsOtherOwner;   // the setup makes files of another owner (root only)
  bool needsPermissions;  // the outcome depends on permission bits applying to the saver
  const char* refusal;    // the reason when the save is refused, else nullptr
  std::function<void(Case&)> prepare;
};

fs::path Existing(Case& c, const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
  const fs::path p = c.dir / name;
  WriteFile(p, kEarlier, uid, gid, mode);
  return p;
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"new file", false, false, nullptr,
       [](Case& c) {
         c.final = c.dir / ("new" + c.ext);
         c.target = c.final;
         c.newMode = 0640;  // 0666 less the umask 027 the program runs with
       }},
      {"existing file with its own mode", false, false, nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, "own" + c.ext, c.saver.uid, c.saver.gid, 0604);
       }},
      {"absolute symbolic link", false, false, nullptr,
       [](Case& c) {
         c.final = Existing(c, "real" + c.ext, c.saver.uid, c.saver.gid, 0644);
         const fs::path link = c.dir / ("link" + c.ext);
         fs::create_symlink(c.final, link);
         c.target = link;
         c.links = {link};
       }},
      {"chain of relative links", false, false, nullptr,
       [](Case& c) {
         fs::create_directory(c.dir / "sub");
         ASSERT_EQ(::chown((c.dir / "sub").c_str(), c.saver.uid, c.saver.gid), 0);
         c.final = Existing(c, "sub/end" + c.ext, c.saver.uid, c.saver.gid, 0644);
         fs::create_symlink("middle" + c.ext, c.dir / ("first" + c.ext));
         fs::create_symlink("sub/end" + c.ext, c.dir / ("middle" + c.ext));
         c.target = c.dir / ("first" + c.ext);
         c.links = {c.dir / ("first" + c.ext), c.dir / ("middle" + c.ext)};
       }},
      {"link to a file not there yet", false, false, nullptr,
       [](Case& c) {
         const fs::path link = c.dir / ("dangling" + c.ext);
         fs::create_symlink("made" + c.ext, link);
         c.final = c.dir / ("made" + c.ext);
         c.target = link;
         c.links = {link};
         c.newMode = 0640;
       }},
      {"file with another hard link", false, false, nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, "linked" + c.ext, c.saver.uid, c.saver.gid, 0644);
         c.otherName = c.dir / "other-name";
         fs::create_hard_link(c.final, *c.otherName);
       }},
      {"name of 255 bytes", false, false, nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, std::string(255 - c.ext.size(), 'n') + c.ext, c.saver.uid,
                                       c.saver.gid, 0644);
       }},
      {"own file in a group the saver shares", true, false, nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, "shared" + c.ext, c.saver.uid, kSharedGroup, 0660);
       }},
      {"own file in a group the saver is not in", true, false, nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, "foreign" + c.ext, c.saver.uid, kForeignGroup, 0640);
       }},
      {"another owner's file, writable by the group", true, true, nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, "lab" + c.ext, kOtherOwner, kSharedGroup, 0664);
       }},
      {"sticky folder, another owner's file", true, true, nullptr,
       [](Case& c) {
         ASSERT_EQ(::chown(c.dir.c_str(), kOtherOwner, kOtherOwner), 0);
         ASSERT_EQ(::chmod(c.dir.c_str(), 01777), 0);
         c.final = c.target = Existing(c, "tmp" + c.ext, kOtherOwner, kOtherOwner, 0666);
       }},
      {"folder that refuses new files", false, true, nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, "fixed" + c.ext, c.saver.uid, c.saver.gid, 0644);
         ASSERT_EQ(::chmod(c.dir.c_str(), 0555), 0);
       }},
      {"new file in a folder that refuses new files", false, true, "permission denied",
       [](Case& c) {
         c.final = c.target = c.dir / ("none" + c.ext);
         ASSERT_EQ(::chmod(c.dir.c_str(), 0555), 0);
       }},
      {"read-only file", false, true, "permission denied",
       [](Case& c) {
         c.final = c.target = Existing(c, "readonly" + c.ext, c.saver.uid, c.saver.gid, 0444);
       }},
      {"missing folder", false, false, "no such file or directory",
       [](Case& c) {
         c.final = c.dir / "missing" / ("x" + c.ext);
         c.target = c.final;
       }},
  };
  return kinds;
}

class SaveTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ivx_targets_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
    if (::geteuid() == 0 && NobodyCanRunTheProgram()) {
      saver_ = {65534, 65534, true, true};
    } else {
      saver_ = {::geteuid(), ::getegid(), ::geteuid() != 0, false};
    }
    // The input: a three-axis record large enough to pass the file-size limit in every format.
    auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
    for (int i = 0; i < 300; ++i) {
      record->AddSample(TSample{45000.5 + i / 86400.0, {0.37 * i, -1.1 * i, 12.5 * i}});
    }
    input_ = base_ / "in.ivx";
    record->SaveToFile(input_);
    ASSERT_EQ(::chmod(input_.c_str(), 0644), 0);
    fs::create_directory(base_ / "ref");
    for (const char* ext : {".txt", ".xlsx"}) {
      const fs::path ref = base_ / "ref" / (std::string("out") + ext);
      ASSERT_EQ(Convert(ref.string(), false, std::nullopt).code, 0) << ext;
    }
  }
  void TearDown() override {
    for (auto it = fs::recursive_directory_iterator(base_); it != fs::end(it); ++it) {
      if (it->is_directory() && !it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(base_);
  }

  // Whether setpriv exists and the program lies where nobody can reach it.
  static bool NobodyCanRunTheProgram() {
    if (::access("/usr/bin/setpriv", X_OK) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
              "--", INDUVANTIX_BINARY, "--version", nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Runs `induvantix --convert in target` with umask 027, as the saver or as this process, and
  // with a file-size limit if given; the default SIGXFSZ action would end it at that limit.
  Outcome Convert(const std::string& target, bool asSaver, std::optional<rlim_t> sizeLimit) {
    const fs::path errFile = base_ / "stderr";
    const fs::path tmp = base_ / "tmpdir";
    fs::remove_all(tmp);
    fs::create_directory(tmp);
    ::chmod(tmp.c_str(), 01777);
    const pid_t child = ::fork();
    if (child == 0) {
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      ::umask(027);
      std::signal(SIGXFSZ, SIG_DFL);
      if (sizeLimit) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = *sizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::setenv("LC_ALL", "C", 1);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      const std::string groups = std::to_string(saver_.gid) + "," + std::to_string(kSharedGroup);
      const std::string uid = "--reuid=" + std::to_string(saver_.uid);
      const std::string gid = "--regid=" + std::to_string(saver_.gid);
      const std::string groupArg = "--groups=" + groups;
      if (asSaver && saver_.viaSetpriv) {
        ::execl("/usr/bin/setpriv", "setpriv", uid.c_str(), gid.c_str(), groupArg.c_str(), "--",
                INDUVANTIX_BINARY, "--convert", input_.c_str(), target.c_str(), nullptr);
      } else {
        ::execl(INDUVANTIX_BINARY, INDUVANTIX_BINARY, "--convert", input_.c_str(), target.c_str(),
                nullptr);
      }
      ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    outcome.err = ReadAll(errFile);
    EXPECT_TRUE(fs::is_empty(tmp)) << "left in the temporary folder";
    return outcome;
  }

  // The new bytes as the writer of ext makes them, for comparison.
  std::string Expected(const std::string& ext) const {
    if (ext == ".ivx") return ReadAll(input_);
    if (ext == ".txt") return ReadAll(base_ / "ref" / "out.txt");
    return Sheet(base_ / "ref" / "out.xlsx");
  }
  static std::string Content(const fs::path& file, const std::string& ext) {
    return ext == ".xlsx" ? Sheet(file) : ReadAll(file);
  }

  fs::path base_;
  fs::path input_;
  Saver saver_{};
};

TEST_F(SaveTargets, EveryKindOfTargetForEveryWriterWithAndWithoutAFailurePartWay) {
  int run = 0;
  for (const char* ext : {".ivx", ".txt", ".xlsx"}) {
    for (const Kind& kind : Kinds()) {
      if (kind.needsOtherOwner && !saver_.viaSetpriv) continue;
      if (kind.needsPermissions && !saver_.unprivileged) continue;
      for (const bool limited : {false, true}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + ext + (limited ? ", size limit" : ""));
        Case c;
        c.dir = base_ / ("case" + std::to_string(run++));
        c.ext = ext;
        c.saver = saver_;
        fs::create_directory(c.dir);
        ASSERT_EQ(::chown(c.dir.c_str(), saver_.uid, saver_.gid), 0);
        kind.prepare(c);
        if (HasFatalFailure()) return;
        const bool existed = fs::exists(c.final);
        struct stat before {};
        ::stat(c.final.c_str(), &before);
        const std::set<std::string> treeBefore = Tree(c.dir);

        const Outcome out =
            Convert(c.target, true, limited ? std::optional<rlim_t>(kSizeLimit) : std::nullopt);
        ASSERT_TRUE(out.exited) << "ended by signal " << -out.code;

        const bool fails = limited || kind.refusal != nullptr;
        std::set<std::string> treeAfter = Tree(c.dir);
        for (const fs::path& link : c.links) EXPECT_TRUE(fs::is_symlink(link)) << link;
        if (fails) {
          EXPECT_EQ(out.code, 1);
          // The program's reason is the last line; before it only the workbook library's own
          // diagnostics may stand, which it always prints.
          const std::string reason = kind.refusal != nullptr ? kind.refusal : "file too large";
          const std::string last = "induvantix: Cannot save " + c.target + ": " + reason + "\n";
          EXPECT_TRUE(out.err.ends_with(last)) << out.err;
          std::istringstream lines(out.err.substr(0, out.err.size() - last.size()));
          for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(ext == std::string(".xlsx") && line.starts_with("[ERROR]")) << line;
          }
          EXPECT_EQ(treeAfter, treeBefore) << "something was left behind or removed";
          if (existed) {
            EXPECT_EQ(ReadAll(c.final), kEarlier);
          }
        } else {
          EXPECT_EQ(out.code, 0) << out.err;
          EXPECT_EQ(Content(c.final, ext), Expected(ext));
          if (c.otherName) {
            EXPECT_EQ(ReadAll(*c.otherName), ReadAll(c.final));
          }
          if (!existed) treeAfter.erase(c.final.lexically_relative(c.dir).string());
          EXPECT_EQ(treeAfter, treeBefore) << "something was left behind";
        }
        struct stat after {};
        if (existed) {
          ASSERT_EQ(::stat(c.final.c_str(), &after), 0);
          EXPECT_EQ(after.st_uid, before.st_uid);
          EXPECT_EQ(after.st_gid, before.st_gid);
          EXPECT_EQ(after.st_mode, before.st_mode);
          EXPECT_EQ(after.st_nlink, before.st_nlink);
        } else if (!fails && c.newMode) {
          ASSERT_EQ(::stat(c.final.c_str(), &after), 0);
          EXPECT_EQ(after.st_mode & 07777, *c.newMode);
          EXPECT_EQ(after.st_uid, saver_.uid);
        }
      }
    }
  }
  if (!saver_.viaSetpriv) {
    std::fprintf(stderr,
                 "cases with files of another owner%s were skipped: not root, or nobody cannot "
                 "run the program\n",
                 saver_.unprivileged ? "" : " and permission cases");
  }
}

}  // namespace
