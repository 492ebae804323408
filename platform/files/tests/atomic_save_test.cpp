#include "atomic_save.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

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

}  // namespace
