#include "atomic_save.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using files::SaveFile;
using Step = files::SaveResult::Step;

class AtomicSaveTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bringup-save-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    static std::string Read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Write(const std::string& p, const std::string& content, mode_t mode) {
        std::ofstream(p, std::ios::binary) << content;
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    }
    static mode_t ModeOf(const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    static files::SaveResult Save(const std::string& p, const std::string& content) {
        return SaveFile(p, content.data(), content.size());
    }
    std::set<std::string> Names(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir;
};

TEST_F(AtomicSaveTest, NewFileGetsTheUsualModeForTheUmask) {
    struct Case {
        mode_t umask, mode;
    };
    for (const Case c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}, Case{0, 0666}}) {
        const mode_t old = ::umask(c.umask);
        const std::string p = path("new-" + std::to_string(c.umask));
        const files::SaveResult r = Save(p, "picture");
        ::umask(old);
        ASSERT_TRUE(r) << r.systemText;
        EXPECT_EQ(ModeOf(p), c.mode) << "umask " << std::oct << c.umask;
        EXPECT_EQ(Read(p), "picture");
    }
}

TEST_F(AtomicSaveTest, ExistingFileKeepsItsModeAndTakesTheWholeNewContent) {
    const mode_t old = ::umask(022);
    for (const mode_t mode :
         {mode_t{0600}, mode_t{0666}, mode_t{0755}, mode_t{0640}, mode_t{04711}}) {
        const std::string p = path("old");
        Write(p, std::string(300, 'x'), mode);
        ASSERT_TRUE(Save(p, std::string(255, 'y')));
        EXPECT_EQ(ModeOf(p), mode) << std::oct << mode;
        EXPECT_EQ(Read(p), std::string(255, 'y'));
    }
    ::umask(old);
    EXPECT_EQ(Names(dir), std::set<std::string>{"old"});
}

TEST_F(AtomicSaveTest, SavingThroughALinkWritesWhatItPointsAtAndKeepsTheLink) {
    fs::create_directory(dir / "real");
    Write(path("real/a.bin"), "old", 0640);
    struct Case {
        const char* link;
        const char* pointsAt;  // as written into the link
        const char* file;      // the file that must get the content
    };
    const std::string absolute = path("real/a.bin");
    const Case cases[] = {
        {"relative", "real/a.bin", "real/a.bin"}, {"absolute", absolute.c_str(), "real/a.bin"},
        {"chain", "relative", "real/a.bin"},      {"real/up", "../real/a.bin", "real/a.bin"},
        {"dangling", "real/b.bin", "real/b.bin"},  // the file is made where the link says
    };
    int round = 0;
    for (const Case& c : cases) {
        fs::create_symlink(c.pointsAt, dir / c.link);
        const std::string content = "content " + std::to_string(++round);
        const files::SaveResult r = Save(path(c.link), content);
        ASSERT_TRUE(r) << c.link << ": " << r.systemText;
        EXPECT_TRUE(fs::is_symlink(dir / c.link)) << c.link;
        EXPECT_EQ(fs::read_symlink(dir / c.link).string(), c.pointsAt) << c.link;
        EXPECT_EQ(Read(path(c.file)), content) << c.link;
    }
    EXPECT_EQ(ModeOf(path("real/a.bin")), 0640u);
    EXPECT_EQ(Names(dir / "real"), (std::set<std::string>{"a.bin", "b.bin", "up"}));
}

// A save that fails half-way (here: the file size limit cuts the write)
// leaves the old file as it was and no temporary file beside it.
TEST_F(AtomicSaveTest, FailedWriteKeepsTheOldFileAndSaysWhy) {
    const std::string p = path("keep.bin");
    Write(p, std::string(300, 'k'), 0644);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const files::SaveResult r = Save(p, std::string(255, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r);
    EXPECT_EQ(r.failedStep, Step::Write);
    EXPECT_EQ(r.code, EFBIG);
    EXPECT_EQ(r.systemText, std::strerror(EFBIG));
    EXPECT_EQ(Read(p), std::string(300, 'k'));
    EXPECT_EQ(Names(dir), std::set<std::string>{"keep.bin"});
}

TEST_F(AtomicSaveTest, UnusableTargetsAreRefusedWithTheSystemsReason) {
    fs::create_directory(dir / "folder");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    struct Case {
        const char* name;
        int code;
    };
    for (const Case c :
         {Case{"missing/p.bin", ENOENT}, Case{"folder", EISDIR}, Case{"loop-a", ELOOP}}) {
        const files::SaveResult r = Save(path(c.name), "x");
        EXPECT_EQ(r.failedStep, Step::Create) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.systemText, std::strerror(c.code)) << c.name;
    }
    EXPECT_EQ(Names(dir), (std::set<std::string>{"folder", "loop-a", "loop-b"}));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST_F(AtomicSaveTest, EmptyContentMakesAnEmptyFile) {
    Write(path("e"), "something", 0600);
    ASSERT_TRUE(SaveFile(path("e"), nullptr, 0));
    EXPECT_EQ(Read(path("e")), "");
}

// Root writes any file and may follow any link, so as root the saves run in
// a child that has become nobody; the files are made by root for whom the
// case needs. Without root, what needs another owner cannot be made.
TEST_F(AtomicSaveTest, SaveNeverReplacesWhatTheUserCouldNotWrite) {
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNoGroup = 65534;
    constexpr uid_t kSomeoneElse = 4242;
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kNobody : ::geteuid();
    const gid_t group = root ? kNoGroup : ::getegid();
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    // A folder like /tmp: anyone writes, only owners delete or rename.
    const fs::path sticky = dir / "tmp";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const auto own = [&](const fs::path& p, uid_t uid, gid_t gid) {
        return !root || ::lchown(p.c_str(), uid, gid) == 0;
    };
    const auto file = [&](const char* name, mode_t mode) {
        Write((sticky / name).string(), name, mode);
        EXPECT_TRUE(own(sticky / name, user, group)) << name;
    };
    const auto link = [&](const char* name, const char* to, uid_t uid) {
        fs::create_symlink(to, sticky / name);
        EXPECT_TRUE(own(sticky / name, uid, group)) << name;
    };
    file("golden.bin", 0444);
    file("bait.bin", 0644);
    file("mine.bin", 0644);
    file("owners.bin", 0644);
    link("mine", "mine.bin", user);
    link("owners", "owners.bin", ::geteuid());  // the folder is ours
    if (root) {
        link("theirs", "bait.bin", kSomeoneElse);
        // A group's shared folder: the user may write a colleague's file,
        // but cannot make the new one the colleague's.
        fs::create_directory(sticky / "shared");
        ASSERT_EQ(::chown((sticky / "shared").c_str(), 0, kNoGroup), 0);
        ASSERT_EQ(::chmod((sticky / "shared").c_str(), 02775), 0);
        Write((sticky / "shared/colleague.bin").string(), "shared/colleague.bin", 0664);
        ASSERT_EQ(::chown((sticky / "shared/colleague.bin").c_str(), kSomeoneElse, kNoGroup), 0);
    }

    struct Case {
        const char* save;  // the path given, in the sticky folder
        const char* file;  // the file that takes the content or keeps its own
        Step step;         // Step::None: saved
        int code;
        bool needsRoot;
    };
    const Case cases[] = {
        {"golden.bin", "golden.bin", Step::Create, EACCES, false},
        {"theirs", "bait.bin", Step::Create, EACCES, true},
        {"shared/colleague.bin", "shared/colleague.bin", Step::Write, EPERM, true},
        {"mine", "mine.bin", Step::None, 0, false},
        {"owners", "owners.bin", Step::None, 0, false},
        {"new.bin", "new.bin", Step::None, 0, false},
    };
    std::vector<const Case*> runnable;
    std::string skipped;
    for (const Case& c : cases) {
        if (c.needsRoot && !root)
            skipped += std::string(skipped.empty() ? "" : ", ") + c.save;
        else
            runnable.push_back(&c);
    }
    const auto content = [](const Case& c) { return std::string("saved as ") + c.save; };

    struct Outcome {
        Step step;
        int code;
    };
    std::vector<Outcome> outcomes(runnable.size());
    if (!root) {
        for (std::size_t i = 0; i < runnable.size(); ++i) {
            const files::SaveResult r =
                Save((sticky / runnable[i]->save).string(), content(*runnable[i]));
            outcomes[i] = {r.failedStep, r.code};
        }
    } else {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(2);
            for (const Case* c : runnable) {
                const files::SaveResult r = Save((sticky / c->save).string(), content(*c));
                const Outcome o{r.failedStep, r.code};
                if (::write(pipe[1], &o, sizeof o) != sizeof o) ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(pipe[1]);
        const auto bytes = static_cast<ssize_t>(outcomes.size() * sizeof(Outcome));
        ssize_t got = 0;
        for (ssize_t n = 1; n > 0 && got<bytes; got += n> 0 ? n : 0)
            n = ::read(pipe[0], reinterpret_cast<char*>(outcomes.data()) + got,
                       static_cast<std::size_t>(bytes - got));
        ::close(pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        ASSERT_EQ(got, bytes);
    }

    for (std::size_t i = 0; i < runnable.size(); ++i) {
        const Case& c = *runnable[i];
        EXPECT_EQ(static_cast<int>(outcomes[i].step), static_cast<int>(c.step)) << c.save;
        EXPECT_EQ(outcomes[i].code, c.code) << c.save << ": " << std::strerror(outcomes[i].code);
        const std::string p = (sticky / c.file).string();
        EXPECT_EQ(Read(p), c.step == Step::None ? content(c) : std::string(c.file)) << c.save;
    }
    EXPECT_EQ(ModeOf((sticky / "golden.bin").string()), 0444u);
    EXPECT_TRUE(fs::is_symlink(sticky / "mine"));
    if (root) {
        EXPECT_TRUE(fs::is_symlink(sticky / "theirs"));
        struct stat st {};
        ASSERT_EQ(::stat((sticky / "shared/colleague.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kSomeoneElse);
        EXPECT_EQ(Names(sticky / "shared"), std::set<std::string>{"colleague.bin"});
    }
    std::set<std::string> left{"golden.bin", "bait.bin", "mine.bin", "owners.bin",
                               "mine",       "owners",   "new.bin"};
    if (root) left.insert({"theirs", "shared"});
    EXPECT_EQ(Names(sticky), left);  // no temporary file stays behind
    if (!skipped.empty())
        GTEST_SKIP() << "the other cases passed; without root no file or link of another "
                        "user can be made for: "
                     << skipped;
}

}  // namespace
