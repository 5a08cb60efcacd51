// Files that appear complete or not at all, locks between processes, and secrets that do not
// outlive their use.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "platform/system/file_lock.h"
#include "platform/system/secret.h"
#include "platform/system/staged_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel::sys;

namespace {

// Each Folder owns a fresh temporary directory, so every case of a loop starts empty.
class Folder {
  public:
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& path() const { return path_; }

    // Returns the sorted names of everything directly inside, dot files and symlinks included, so
    // a test can compare them with a sorted list.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    ostrel::test::TempDir dir_{"ostrel-files"};
    std::string path_ = dir_.path().string();
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// lstat describes a symlink itself rather than its target, so S_ISREG fails when a link is left at
// the name.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Sets the umask for one scope.
class Umask {
  public:
    // umask returns the previous mask, which the destructor puts back.
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

bool allZero(const char* bytes, std::size_t length) {
    return std::all_of(bytes, bytes + length, [](char c) { return c == 0; });
}

}  // namespace

TEST(StagedFile, CommitReplacesWhateverSitsAtTheNameWithAPrivateFile) {
    // A usual 022 mask would still allow 0644, so the 0600 checks below show that the code sets
    // the mode itself.
    const Umask usual(022);
    struct Case {
        const char* what;
        std::function<void(const Folder&)> arrange;
    } cases[] = {
        {"nothing", [](const Folder&) {}},
        {"another file", [](const Folder& f) { writeText(f.file("final"), "old"); }},
        {"a symlink to a file",
         [](const Folder& f) { fs::create_symlink(f.file("victim"), f.file("final")); }},
        {"a dangling symlink",
         [](const Folder& f) { fs::create_symlink(f.file("nowhere"), f.file("final")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        writeText(folder.file("victim"), "untouched");
        c.arrange(folder);
        auto staged = StagedFile::create(folder.path(), "t");
        ASSERT_TRUE(staged);
        const std::string name = fs::path(staged->temporaryPath()).filename().string();
        // A temporary is a dot file named from the prefix, the writer's pid and six letters or
        // digits. The pid is what lets removeAbandonedTemporaries tell a live writer from a gone
        // one.
        EXPECT_TRUE(std::regex_match(
            name, std::regex("\\.t-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}\\.tmp")))
            << name;
        EXPECT_EQ(modeOf(staged->temporaryPath()) & 07777, 0600u);
        ASSERT_TRUE(staged->write("data", 4));
        // Commit must replace whatever is at the name, symlinks included, rather than write
        // through it.
        ASSERT_TRUE(staged->commit(folder.file("final")));

        EXPECT_TRUE(S_ISREG(modeOf(folder.file("final"))));
        EXPECT_EQ(modeOf(folder.file("final")) & 07777, 0600u);
        EXPECT_EQ(contents(folder.file("final")), "data");
        // The victim keeps its text even when "final" was a symlink to it.
        EXPECT_EQ(contents(folder.file("victim")), "untouched");
        // Only these two names remain, so no temporary is left after a commit.
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"final", "victim"}));
    }
}

TEST(StagedFile, NothingIsLeftWhenItIsDroppedOrCannotTakeItsName) {
    Folder folder;
    {
        auto dropped = StagedFile::create(folder.path(), "t");
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->write("half", 4));
    }
    // Destroying an uncommitted StagedFile deletes its temporary.
    EXPECT_TRUE(folder.names().empty());

    // A directory at the target name makes the commit fail.
    fs::create_directory(folder.file("taken"));
    auto blocked = StagedFile::create(folder.path(), "t");
    ASSERT_TRUE(blocked);
    ASSERT_TRUE(blocked->write("data", 4));
    EXPECT_FALSE(blocked->commit(folder.file("taken")));
    // The failed commit removed its temporary and left the directory empty.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken"});
    EXPECT_TRUE(fs::is_empty(folder.file("taken")));

    // create fails when the folder does not exist.
    EXPECT_FALSE(StagedFile::create(folder.file("missing"), "t"));
}

TEST(StagedFile, OnlyTemporariesOfWritersThatAreGoneAreRemoved) {
    Folder folder;
    // A writer killed before it could commit or clean up.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The child writes and then leaves with _exit, which skips destructors, so its temporary
        // stays behind as a crashed writer's would.
        auto staged = StagedFile::create(folder.path(), "t");
        ::_exit(staged && staged->write("x", 1) ? 0 : 1);  // no destructor runs
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_EQ(status, 0);
    // Exactly one file, the child's temporary, exists at this point.
    ASSERT_EQ(folder.names().size(), 1u);
    const std::string abandoned = folder.names()[0];

    const std::string gone = std::to_string(writer);
    auto live = StagedFile::create(folder.path(), "t");
    ASSERT_TRUE(live);
    // Each name carries the gone pid but breaks the shape in one way: a different prefix, five
    // characters, an extra suffix, or no leading dot.
    const std::vector<std::string> kept = {
        std::string(".other-") + gone + "-ABCDEF.tmp",  // another program's
        ".t-" + gone + "-ABCDE.tmp",                    // not the shape
        ".t-" + gone + "-ABCDEF.tmp.keep",
        "t-" + gone + "-ABCDEF.tmp",
    };
    for (const auto& name : kept)
        writeText(folder.file(name), "");
    // A directory of the exact shape must survive too, because only files are removed.
    fs::create_directory(folder.file(".t-" + gone + "-FOLDER.tmp"));

    // The count is 1, the abandoned file. The live writer's temporary carries this process's pid,
    // which is still running.
    EXPECT_EQ(removeAbandonedTemporaries(folder.path(), "t"), 1);
    const auto names = folder.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), abandoned), 0);
    EXPECT_EQ(names.size(), kept.size() + 2) << "the live writer's file and the folder stay";
    EXPECT_TRUE(fs::exists(live->temporaryPath()));
}

TEST(FileLock, OneHolderAtATimeAndAskingTakesNothing) {
    Folder folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    // With XDG_RUNTIME_DIR set, the folder is made under it with the given name and mode 0700.
    const auto runtime = privateRuntimeFolder("ostrel-test");
    ASSERT_TRUE(runtime);
    EXPECT_EQ(*runtime, folder.file("ostrel-test"));
    EXPECT_EQ(modeOf(*runtime) & 07777, 0700u);
    const std::string path = *runtime + "/a.lock";

    EXPECT_FALSE(ExclusiveFileLock::isHeld(path));
    {
        ExclusiveFileLock first(path);
        ASSERT_EQ(first.state(), ExclusiveFileLock::State::Held);
        EXPECT_EQ(modeOf(path) & 07777, 0600u);
        EXPECT_TRUE(ExclusiveFileLock::isHeld(path));
        // A second lock on the same path, even from this process, reports Busy instead of waiting.
        EXPECT_EQ(ExclusiveFileLock(path).state(), ExclusiveFileLock::State::Busy);
        EXPECT_TRUE(ExclusiveFileLock::isHeld(path)) << "the failed attempt released nothing";
    }
    EXPECT_FALSE(ExclusiveFileLock::isHeld(path));
    ExclusiveFileLock again(path);
    EXPECT_EQ(again.state(), ExclusiveFileLock::State::Held);

    fs::create_symlink(path, *runtime + "/link.lock");
    // Locking through a symlink yields Unavailable rather than a lock on the target.
    EXPECT_EQ(ExclusiveFileLock(*runtime + "/link.lock").state(),
              ExclusiveFileLock::State::Unavailable);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(FileLock, TheRuntimeFolderIsOursAndClosedToOthers) {
    Folder folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    fs::create_directory(folder.file("loose"));
    fs::permissions(folder.file("loose"), fs::perms(0755));
    // An existing folder with loose permissions is accepted and tightened to 0700.
    EXPECT_EQ(privateRuntimeFolder("loose"), folder.file("loose"));
    EXPECT_EQ(modeOf(folder.file("loose")) & 07777, 0700u);

    Folder elsewhere;
    fs::create_symlink(elsewhere.path(), folder.file("linked"));
    // A symlinked name is refused. The call returns another folder or none, and any folder it made
    // is removed afterwards.
    const auto fallback = privateRuntimeFolder("linked");
    EXPECT_NE(fallback, folder.file("linked")) << "a symlink is never the runtime folder";
    if (fallback)
        fs::remove(*fallback);  // the shared fall-back, empty
    ::unsetenv("XDG_RUNTIME_DIR");
}

// Without a runtime folder the locks live in a folder of the account's own state: a folder that
// another account made first, where a shared folder would have put them, denies nothing.
TEST(FileLock, AnotherAccountCannotDenyTheLocks) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as two accounts needs root";
    constexpr uid_t kAccount = 4242;  // needs no entry in the password database
    const std::string name = "ostrel-lock-test";
    // This is the folder a shared /tmp location would use for the account, made first by root to
    // act as another account's. If mkdir fails because it already exists, it is left alone at the
    // end.
    const std::string squatted = "/tmp/" + name + "-" + std::to_string(kAccount);
    const bool squatting = ::mkdir(squatted.c_str(), 0700) == 0;  // root's, not the account's
    Folder folder;
    // The account must own the folder so that it can create its state path inside after dropping
    // root.
    ASSERT_EQ(::chown(folder.path().c_str(), kAccount, kAccount), 0);
    const std::string own = folder.file("state/ostrel/crash/.locks");

    const pid_t child = ::fork();
    if (child == 0) {
        ::unsetenv("XDG_RUNTIME_DIR");
        // Groups and gid are dropped before the uid, because after setresuid the process could no
        // longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kAccount, kAccount, kAccount) != 0 ||
            ::setresuid(kAccount, kAccount, kAccount) != 0)
            ::_exit(2);
        // The second argument is the account's own state folder, which must be chosen over the
        // squatted shared one.
        const auto runtime = privateRuntimeFolder(name, own);
        if (runtime != own)
            ::_exit(3);
        ::_exit(ExclusiveFileLock(*runtime + "/a.lock").state() == ExclusiveFileLock::State::Held
                    ? 0
                    : 4);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (squatting)
        ::rmdir(squatted.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    // The state folder was created by the account and is private to it.
    EXPECT_EQ(st.st_uid, kAccount);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Secret, BuffersAreWipedWhenClearedOrMovedAway) {
    // 64 characters exceed the inline capacity of common std::string implementations, so the text
    // lives on the heap.
    const std::string longText(64, 'k');
    SecretString secret{std::string(longText)};
    const char* heap = secret.str().data();
    secret.clear();  // the buffer stays allocated to the string: it can be looked at
    EXPECT_TRUE(allZero(heap, longText.size()));

    std::string shortText = "pw";  // kept inline in the string object
    const char* inlineBuffer = shortText.data();
    // Moving a short string copies its inline bytes, so SecretString must wipe the source's copy.
    SecretString taken(std::move(shortText));
    EXPECT_EQ(taken.str(), "pw");
    EXPECT_TRUE(allZero(inlineBuffer, 2)) << "the moved-from string's inline copy";

    SecretString source("ab");
    const char* sourceBuffer = source.str().data();
    // Move construction from another SecretString wipes the source's buffer as well.
    SecretString target = std::move(source);
    EXPECT_EQ(target.str(), "ab");
    EXPECT_TRUE(allZero(sourceBuffer, 2));

    const unsigned char key[4] = {1, 2, 3, 4};
    SecretBytes bytes(key, sizeof key);
    const auto* keyBuffer = reinterpret_cast<const char*>(bytes.data());
    // clear zeros the bytes and leaves size 0.
    bytes.clear();
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_TRUE(allZero(keyBuffer, sizeof key));

    std::wstring wide = L"phrase";
    const auto* wideBuffer = reinterpret_cast<const char*>(wide.data());
    // wipe zeros the characters and empties the string, while the old buffer can still be read.
    wipe(wide);
    EXPECT_TRUE(wide.empty());
    EXPECT_TRUE(allZero(wideBuffer, 6 * sizeof(wchar_t)));
}
