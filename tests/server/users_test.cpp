// The console's users: real Argon2id hashes in a real SQLite store, and the real program's
// `user` commands with a settings file and state folder of their own.
#include <gtest/gtest.h>

#include <fstream>

#include "server/console/users.h"
#include "server/store/sqlite_store.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrel::server;
using namespace ostrel::server::console;
using ostrel::test::readFile;
using ostrel::test::shellQuote;

const std::string kAnnPassword = "correct horse battery";

// A fresh SQLite store in a temporary folder for each test. `store` is declared before `users`, so
// it already exists when Users is given it.
class UserAccounts : public ::testing::Test {
  protected:
    ostrel::test::TempDir dir{"ostrel-users"};
    SqliteStore store{dir.file("reports.sqlite")};
    Users users{store};
};

TEST_F(UserAccounts, ALoginMatchesOnlyTheRightPasswordOfAKnownUser) {
    users.add("ann", UserRole::Admin, Password(kAnnPassword));
    const auto hash = store.findUser("ann")->passwordHash;
    // rfind at position 0 checks for the prefix: the stored hash must be Argon2id and must not
    // contain the password in plain text.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find(kAnnPassword), std::string::npos);

    const auto ann = users.verifyLogin("ann", kAnnPassword);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->role, UserRole::Admin);
    // Near misses: one character short, a trailing space, empty, and different letter case.
    for (const std::string wrong : {"correct horse batter", "correct horse battery ", "", "CORRECT HORSE BATTERY"})
        EXPECT_FALSE(users.verifyLogin("ann", wrong)) << wrong;
    EXPECT_FALSE(users.verifyLogin("bob", kAnnPassword));  // unknown: the dummy hash answers
    // Text that is not a hash is refused rather than matched.
    EXPECT_FALSE(verifyPassword("not a hash", kAnnPassword));

    // The same password twice is two different hashes (salted).
    users.add("ann2", UserRole::Viewer, Password(kAnnPassword));
    EXPECT_NE(store.findUser("ann2")->passwordHash, hash);

    EXPECT_TRUE(users.changePassword("ann", Password("a new long password")));
    EXPECT_FALSE(users.verifyLogin("ann", kAnnPassword));
    EXPECT_TRUE(users.verifyLogin("ann", "a new long password"));
    // For an unknown user, changePassword returns false; it does not throw.
    EXPECT_FALSE(users.changePassword("bob", Password("a new long password")));
    EXPECT_TRUE(users.remove("ann"));
    EXPECT_FALSE(users.verifyLogin("ann", "a new long password"));
}

TEST_F(UserAccounts, NamesAndPasswordsOutsideTheirBoundsAreRefused) {
    const struct {
        std::string name;
        std::string password;
        UserErrorCode code;
    } cases[] = {
        {"", kAnnPassword, UserErrorCode::BadName},
        {"ann smith", kAnnPassword, UserErrorCode::BadName},
        {"ann<script>", kAnnPassword, UserErrorCode::BadName},
        {"ann\n", kAnnPassword, UserErrorCode::BadName},
        {std::string(kMaxUserNameLength + 1, 'a'), kAnnPassword, UserErrorCode::BadName},
        {"ann", std::string(kMinPasswordLength - 1, 'x'), UserErrorCode::TooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.password);
        try {
            users.add(c.name, UserRole::Viewer, Password(c.password));
            ADD_FAILURE() << "accepted";
        } catch (const UserError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }
    // An overlong password is refused as soon as the Password is built, before any user is
    // involved.
    EXPECT_THROW(Password(std::string(kMaxPasswordLength + 1, 'x')), UserError);
    // The exact limits are accepted: a name of the maximum length and a password of the minimum
    // length.
    users.add(std::string(kMaxUserNameLength, 'a'), UserRole::Viewer,
              Password(std::string(kMinPasswordLength, 'x')));
    // Dots, hyphens, digits, @ and underscores are allowed in names.
    users.add("ann.smith-2@example_org", UserRole::Viewer, Password(kAnnPassword));
}

TEST_F(UserAccounts, APasswordFileGivesItsFirstLineOnly) {
    const struct {
        const char* body;
        const char* expected;
    } cases[] = {
        {"first line\nsecond line\n", "first line"},
        {"windows line\r\nnext\r\n", "windows line"},
        {"no line end", "no line end"},
        {"  spaces kept  \n", "  spaces kept  "},
        {"", ""},
    };
    // The same file is overwritten for each case. Only \n and \r\n end the line, surrounding
    // spaces are kept, and an empty file gives an empty password.
    for (const auto& c : cases) {
        ostrel::test::writeFile(dir.file("password"), c.body);
        EXPECT_EQ(readPasswordFile(dir.file("password")).view(), c.expected) << c.body;
    }
    // One character past the maximum, followed by a line end, is refused, as is a missing file.
    ostrel::test::writeFile(dir.file("password"), std::string(kMaxPasswordLength + 1, 'x') + "\n");
    EXPECT_THROW(readPasswordFile(dir.file("password")), UserError);
    EXPECT_THROW(readPasswordFile(dir.file("absent")), UserError);
}

// The program itself, as an operator runs it.
class UserCommands : public ::testing::Test {
  protected:
    ostrel::test::TempDir dir{"ostrel-user-commands"};
    std::string config = dir.file("server.conf");

    // Each test writes its own settings file that points state_dir into its temporary folder, so
    // the program's database lands at state/reports.sqlite there.
    UserCommands() {
        std::ofstream(config) << "[server]\ntls_certificate = c\ntls_key = k\nserver_key = s\n"
                                 "product_key = p\nstate_dir = "
                              << dir.file("state") << "\n";
    }

    // The exit code; standard output and error are left in out() and err().
    int program(const std::string& arguments, const std::string& input = "/dev/null") {
        // setsid: no controlling terminal, as under a service manager or a CI runner.
        return ostrel::test::run("setsid -w " + shellQuote(OSTREL_REPORT_SERVER) + " -c " +
                                 shellQuote(config) + " " + arguments + " <" + shellQuote(input) +
                                 " >" + shellQuote(dir.file("out")) + " 2>" +
                                 shellQuote(dir.file("err")));
    }
    std::string out() const { return readFile(dir.file("out")); }
    std::string err() const { return readFile(dir.file("err")); }
    // A file of its own for each password, so that several can be made up front.
    std::string passwordFile(const std::string& password) {
        // A counter gives each password file its own path, so files for several commands can be
        // made before any command runs. The path comes back already quoted for the shell.
        const std::string path = dir.file("password-" + std::to_string(++files_));
        ostrel::test::writeFile(path, password + "\n");
        return shellQuote(path);
    }

  private:
    int files_ = 0;
};

TEST_F(UserCommands, AddPasswdAndRemoveWithExitCodesAndNoPasswordInAnyOutput) {
    ASSERT_EQ(program("user add ann --role admin --password-file " + passwordFile(kAnnPassword)), 0)
        << err();
    EXPECT_NE(out().find("ann"), std::string::npos);
    EXPECT_EQ(program("user add ann --role viewer --password-file " + passwordFile(kAnnPassword)), 1);
    EXPECT_NE(err().find("exists"), std::string::npos) << err();

    // Exit 1 marks a refusal the command makes itself (short password, no file, unknown user);
    // exit 2 marks bad arguments (role, name, an extra word).
    const struct {
        std::string arguments;
        int exit;
        const char* said;
    } refusals[] = {
        {"user add bob --role root --password-file " + passwordFile(kAnnPassword), 2, "role"},
        {"user add 'bob smith' --role viewer --password-file " + passwordFile(kAnnPassword), 2, "name"},
        {"user add bob --role viewer --password-file " + passwordFile("short"), 1, "at least"},
        {"user add bob --role viewer", 1, "--password-file"},  // no terminal to ask on
        {"user add bob --role viewer " + kAnnPassword, 2, ""},  // never from the command line
        {"user passwd nobody --password-file " + passwordFile(kAnnPassword), 1, "no user"},
        {"user remove nobody", 1, "no user"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.arguments);
        EXPECT_EQ(program(r.arguments), r.exit);
        EXPECT_NE(err().find(r.said), std::string::npos) << err();
    }

    // From standard input; the first line only.
    ostrel::test::writeFile(dir.file("stdin"), "the second password\nignored\n");
    ASSERT_EQ(program("user passwd ann --password-file -", dir.file("stdin")), 0) << err();
    // Neither standard output nor standard error may show the password that was read.
    for (const auto& text : {out(), err()})
        EXPECT_EQ(text.find("second password"), std::string::npos) << text;
    {
        // The store is opened in its own scope, so it is destroyed before the program runs against
        // the same database again.
        SqliteStore store(dir.file("state/reports.sqlite"));
        Users users(store);
        EXPECT_FALSE(users.verifyLogin("ann", kAnnPassword));
        const auto ann = users.verifyLogin("ann", "the second password");
        ASSERT_TRUE(ann);
        EXPECT_EQ(ann->role, UserRole::Admin);
        EXPECT_FALSE(store.findUser("bob"));
        // A session for ann, so the test can check that removing her ends it.
        store.addSession({"digest", "ann", "csrf", 100});
    }
    ASSERT_EQ(program("user remove ann"), 0) << err();
    // A second remove of the same user finds no user and exits 1.
    EXPECT_EQ(program("user remove ann"), 1);
    SqliteStore store(dir.file("state/reports.sqlite"));
    EXPECT_FALSE(store.findUser("ann"));
    // Removing ann also removed her session.
    EXPECT_FALSE(store.useSession("digest", 0, 100));
}

}  // namespace
