// Every kind of target a save can meet, for each of the writers (record file, text export,
// workbook, chart image), saved through the program's --convert, which shares the writers with the
// window. Each case runs over an earlier file shorter and longer than the new one, and with a
// file-size limit that stops the write part way. Where permissions
// matter the program runs as an unprivileged user (nobody, through setpriv) when the test runs
// as root; cases that need files of another owner are skipped when it does not.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
// A user that is neither the saver nor root.
constexpr uid_t kThirdUser = 4244;
constexpr rlim_t kSizeLimit = 4096;
// Earlier contents: shorter than any new file, and longer, so that a save that does not cut the
// file to its new length shows.
const std::string kShortEarlier = "earlier bytes\n";
const std::string kLongEarlier = std::string(256 * 1024, 'e') + "\n";
const char* const kAttribute = "user.origin";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& p, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
  std::ofstream(p, std::ios::binary) << bytes;
  ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0) << p;
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// What a shell command prints.
std::string Output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

std::string Sheet(const fs::path& xlsx) {
  return Output("unzip -p '" + xlsx.string() + "' xl/worksheets/sheet1.xml 2>/dev/null");
}

// The file's ACL as getfacl shows it, numeric and without the header, and one user attribute.
std::string AclAndAttribute(const fs::path& p) {
  char value[256] = {};
  const ssize_t n = ::getxattr(p.c_str(), kAttribute, value, sizeof value - 1);
  return Output("getfacl -cpn '" + p.string() + "' 2>&1") + (n >= 0 ? value : "(no attribute)");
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
  std::string earlier;                // content of the files the case starts with
  std::string refusal;                // the reason of a refusal that names a path
  bool acl = false;                   // the ACL and attribute of `final` must stay
};

struct Kind {
  const char* name;
  bool needsOtherOwner;   // the setup makes files of another owner (root only)
  bool needsPermissions;  // the outcome depends on permission bits applying to the saver
  const char* refusal;    // the reason when the save is refused (or see Case), else nullptr
  std::function<void(Case&)> prepare;
};

fs::path Existing(Case& c, const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
  const fs::path p = c.dir / name;
  WriteFile(p, c.earlier, uid, gid, mode);
  return p;
}

// A link in a sticky, world-writable folder of kOtherOwner, owned by linkOwner, to a file of the
// saver in a folder of its own.
void LinkInStickyFolder(Case& c, uid_t linkOwner) {
  ASSERT_EQ(::chown(c.dir.c_str(), kOtherOwner, kOtherOwner), 0);
  ASSERT_EQ(::chmod(c.dir.c_str(), 01777), 0);
  fs::create_directory(c.dir / "own");
  ASSERT_EQ(::chown((c.dir / "own").c_str(), c.saver.uid, c.saver.gid), 0);
  c.final = Existing(c, "own/real" + c.ext, c.saver.uid, c.saver.gid, 0644);
  const fs::path link = c.dir / ("link" + c.ext);
  fs::create_symlink(c.final, link);
  ASSERT_EQ(::lchown(link.c_str(), linkOwner, linkOwner), 0);
  c.target = link;
  c.links = {link};
}

void SetAcl(const fs::path& p, const std::string& entries, const char* option = "-m") {
  ASSERT_EQ(Output("setfacl " + std::string(option) + " '" + entries + "' '" + p.string() +
                   "' 2>&1; echo $?"),
            "0\n")
      << p;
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
      {"another user's link in a sticky folder", true, false, "",
       [](Case& c) {
         LinkInStickyFolder(c, kThirdUser);
         c.refusal = "not following " + c.target +
                     ", another user's symbolic link in a sticky, world-writable folder";
       }},
      {"the folder owner's link in a sticky folder", true, false, nullptr,
       [](Case& c) { LinkInStickyFolder(c, kOtherOwner); }},
      {"own link in a sticky folder", true, false, nullptr,
       [](Case& c) { LinkInStickyFolder(c, c.saver.uid); }},
      {"file with an ACL narrower for its group than its mask, and a user attribute", false, false,
       nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, "acl" + c.ext, c.saver.uid, c.saver.gid, 0640);
         SetAcl(c.final, "u:" + std::to_string(kThirdUser) + ":rw-,g::r--,m::rw-");
         ASSERT_EQ(::setxattr(c.final.c_str(), kAttribute, "meter 7", 7, 0), 0);
         c.acl = true;
       }},
      {"file without an ACL in a folder with a default ACL", false, false, nullptr,
       [](Case& c) {
         c.final = c.target = Existing(c, "plain" + c.ext, c.saver.uid, c.saver.gid, 0600);
         SetAcl(c.dir, "d:u:" + std::to_string(kThirdUser) + ":rwx");
         c.acl = true;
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
    for (const char* ext : {".txt", ".xlsx", ".png"}) {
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
    return Run({"--convert", input_.string(), target}, asSaver, sizeLimit);
  }
  Outcome Run(const std::vector<std::string>& args, bool asSaver,
              std::optional<rlim_t> sizeLimit = std::nullopt) {
    const fs::path errFile = base_ / "stderr";
    const fs::path tmp = base_ / "tmpdir";
    fs::remove_all(tmp);
    fs::create_directory(tmp);
    ::chmod(tmp.c_str(), 01777);
    // The chart image's platform wants a runtime folder of the user's own.
    const uid_t user = asSaver && saver_.viaSetpriv ? saver_.uid : ::geteuid();
    const fs::path runtime = base_ / ("runtime" + std::to_string(user));
    if (fs::create_directory(runtime)) {
      ::chown(runtime.c_str(), user, user);
      ::chmod(runtime.c_str(), 0700);
    }
    std::vector<std::string> argv;
    if (asSaver && saver_.viaSetpriv) {
      argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(saver_.uid),
              "--regid=" + std::to_string(saver_.gid),
              "--groups=" + std::to_string(saver_.gid) + "," + std::to_string(kSharedGroup), "--"};
    }
    argv.push_back(INDUVANTIX_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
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
      ::setenv("XDG_STATE_HOME", tmp.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::execv(pointers[0], pointers.data());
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
    if (ext == ".xlsx") return Sheet(Reference(ext));
    return ReadAll(Reference(ext));
  }
  fs::path Reference(const std::string& ext) const {
    return ext == ".ivx" ? input_ : base_ / "ref" / ("out" + ext);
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
  for (const char* ext : {".ivx", ".txt", ".xlsx", ".png"}) {
    ASSERT_LT(fs::file_size(Reference(ext)), kLongEarlier.size()) << ext;
    ASSERT_GT(fs::file_size(Reference(ext)), kShortEarlier.size()) << ext;
    for (const Kind& kind : Kinds()) {
      if (kind.needsOtherOwner && !saver_.viaSetpriv) continue;
      if (kind.needsPermissions && !saver_.unprivileged) continue;
      for (const auto& [limited, earlier] :
           {std::pair{false, kShortEarlier}, std::pair{true, kShortEarlier},
            std::pair{false, kLongEarlier}, std::pair{true, kLongEarlier}}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + ext + (limited ? ", size limit" : "") +
                     (earlier == kLongEarlier ? ", longer earlier file" : ""));
        Case c;
        c.dir = base_ / ("case" + std::to_string(run++));
        c.ext = ext;
        c.saver = saver_;
        c.earlier = earlier;
        fs::create_directory(c.dir);
        ASSERT_EQ(::chown(c.dir.c_str(), saver_.uid, saver_.gid), 0);
        kind.prepare(c);
        if (HasFatalFailure()) return;
        const bool existed = fs::exists(c.final);
        struct stat before {};
        ::stat(c.final.c_str(), &before);
        const std::set<std::string> treeBefore = Tree(c.dir);
        const std::string aclBefore = c.acl ? AclAndAttribute(c.final) : "";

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
          const std::string reason = !c.refusal.empty()        ? c.refusal
                                     : kind.refusal != nullptr ? kind.refusal
                                                               : "file too large";
          const std::string last = "induvantix: Cannot save " + c.target + ": " + reason + "\n";
          EXPECT_TRUE(out.err.ends_with(last)) << out.err;
          std::istringstream lines(out.err.substr(0, out.err.size() - last.size()));
          for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(ext == std::string(".xlsx") && line.starts_with("[ERROR]")) << line;
          }
          EXPECT_EQ(treeAfter, treeBefore) << "something was left behind or removed";
          if (existed) {
            EXPECT_EQ(ReadAll(c.final), c.earlier);
          }
        } else {
          EXPECT_EQ(out.code, 0) << out.err;
          EXPECT_EQ(Content(c.final, ext), Expected(ext));
          // A workbook's size varies with its time stamp; one with the longer earlier file's
          // tail left behind cannot be unzipped, so its sheet shows the fault.
          if (ext != std::string(".xlsx")) {
            EXPECT_EQ(fs::file_size(c.final), fs::file_size(Reference(ext)));
          }
          if (c.otherName) {
            EXPECT_EQ(ReadAll(*c.otherName), ReadAll(c.final));
          }
          if (!existed) treeAfter.erase(c.final.lexically_relative(c.dir).string());
          EXPECT_EQ(treeAfter, treeBefore) << "something was left behind";
        }
        if (c.acl) {
          EXPECT_EQ(AclAndAttribute(c.final), aclBefore);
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

// Root saving through a link that another user made in a shared sticky folder such as /tmp: the
// link is not followed, whichever writer saves, so that the user cannot make root overwrite or
// create a file of the user's choosing. Root's own links, and links outside sticky folders, are.
TEST_F(SaveTargets, RootDoesNotFollowAnotherUsersLinkInAStickyFolder) {
  if (!saver_.viaSetpriv) GTEST_SKIP() << "needs root and setpriv";
  const fs::path shared = base_ / "shared";
  const fs::path open = base_ / "open";
  for (const fs::path& dir : {shared, open}) {
    fs::create_directory(dir);
    ASSERT_EQ(::chmod(dir.c_str(), dir == shared ? 01777 : 0777), 0);
  }
  // As the other user, as an attacker would.
  const auto linkAsOtherUser = [](const fs::path& to, const fs::path& link) {
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups ln -s '" +
                                to.string() + "' '" + link.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  };
  const std::string secret = "root only\n";
  const struct {
    std::vector<std::string> args;  // the output name comes last
    const char* ext;
  } saves[] = {{{"--convert", input_.string()}, ".csv"},
               {{"--convert", input_.string()}, ".ivx"},
               {{"--convert", input_.string()}, ".txt"},
               {{"--convert", input_.string()}, ".xlsx"},
               {{"--convert", input_.string()}, ".png"},
               {{"--simulate", "1", "--duration", "1", "--record"}, ".csv"},
               {{"--simulate", "1", "--duration", "1", "--record"}, ".ivx"}};
  int n = 0;
  for (const auto& save : saves) {
    for (const bool missing : {false, true}) {
      const std::string id = std::to_string(n++) + save.ext;
      SCOPED_TRACE(save.args.front() + " " + id + (missing ? " to a missing file" : ""));
      const fs::path victim = base_ / ("victim" + id);
      if (!missing) WriteFile(victim, secret, 0, 0, 0600);
      const fs::path link = shared / ("report" + id);
      linkAsOtherUser(victim, link);
      std::vector<std::string> args = save.args;
      args.push_back(link.string());
      const Outcome out = Run(args, false);
      EXPECT_EQ(out.code, 1);
      const std::string reason =
          "not following " + link.string() +
          ", another user's symbolic link in a sticky, world-writable folder\n";
      EXPECT_TRUE(out.err.ends_with(reason)) << out.err;
      EXPECT_TRUE(fs::is_symlink(link));
      if (missing) {
        EXPECT_FALSE(fs::exists(victim));
      } else {
        EXPECT_EQ(ReadAll(victim), secret);
      }

      // The same link outside a sticky folder, and root's own link inside one, are followed.
      const fs::path openLink = open / ("report" + id);
      linkAsOtherUser(victim, openLink);
      const fs::path ownLink = shared / ("own" + id);
      fs::create_symlink(base_ / ("mine" + id), ownLink);
      for (const fs::path& followed : {openLink, ownLink}) {
        args.back() = followed.string();
        const Outcome ok = Run(args, false);
        EXPECT_EQ(ok.code, 0) << followed << ": " << ok.err;
        EXPECT_TRUE(fs::is_symlink(followed));
      }
      EXPECT_NE(ReadAll(victim), secret);
      EXPECT_GT(fs::file_size(base_ / ("mine" + id)), 0u);
    }
  }
}

// The temporary files of killed saves are cleaned up by the next save of the same user in that
// folder, and nothing else is: not another user's, not names the program never makes, and not a
// fresh one that a save on another machine sharing the folder may still be writing.
TEST_F(SaveTargets, AnUnprivilegedSaveRemovesOnlyItsOwnOldTemporaryFiles) {
  if (!saver_.viaSetpriv) GTEST_SKIP() << "needs root and setpriv";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getpid());
  const fs::path dir = base_ / "folder";
  fs::create_directory(dir);
  ASSERT_EQ(::chown(dir.c_str(), saver_.uid, saver_.gid), 0);
  const struct {
    std::string name;
    uid_t owner;
    int age;  // seconds
    bool removed;
  } files[] = {
      {".induvantix." + dead + ".5eed.tmp", saver_.uid, 7200, true},
      {".induvantix." + dead + ".f00d.tmp", saver_.uid, 30, false},
      {".induvantix." + dead + ".FEED.tmp", saver_.uid, 7200, false},
      {".induvantix." + dead + ".beef.tmp", 0, 7200, false},
      {".induvantix." + live + ".cafe.tmp", 0, 7200, false},
  };
  for (const auto& f : files) {
    const fs::path p = dir / f.name;
    WriteFile(p, "left over", f.owner, f.owner == 0 ? 0 : saver_.gid, 0600);
    timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= f.age;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  const Outcome out = Convert((dir / "out.txt").string(), true, std::nullopt);
  ASSERT_EQ(out.code, 0) << out.err;
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir / f.name), !f.removed) << f.name;
}

}  // namespace
