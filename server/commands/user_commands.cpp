// `user add`, `user passwd` and `user remove`: the console's users, managed on the server's
// own machine. The password comes from the terminal or a file, never from the command line
// (where every user of the machine could read it in the process list).
#include <iostream>
#include <memory>

#include "server/commands/commands.h"
#include "server/config/server_log.h"
#include "server/console/users.h"
#include "server/store/pack_files.h"
#include "server/store/open_store.h"
#include "server/store/postgres_store.h"

namespace ostrel::server {
namespace {

console::Password readPassword(const std::string& passwordFile) {
    return passwordFile.empty() ? console::readPasswordTwice()
                                : console::readPasswordFile(passwordFile);
}

int refused(const console::UserError& error, std::ostream& err) {
    err << "ostrel-report-server: " << error.what() << '\n';
    return error.code() == console::UserErrorCode::BadName ? kExitUsage : kExitFailure;
}

// The store, with the state folders made private first, as the server makes them: the first
// user is usually added before the server ever ran.
struct UserStore {
    explicit UserStore(const ServerSettings& settings)
        : files(settings.stateDir, isPostgresUri(settings.database)
                                       ? PackFiles::Sweep::None
                                       : PackFiles::Sweep::AbandonedUploads),
          owned(openStore(settings)), store(*owned) {}
    PackFiles files;
    std::unique_ptr<ReportStore> owned;
    ReportStore& store;
};

}  // namespace

int userAdd(const ServerSettings& settings, const std::string& name, UserRole role,
            const std::string& passwordFile, std::ostream& out, std::ostream& err) {
    try {
        console::checkUserName(name);
        const console::Password password = readPassword(passwordFile);
        UserStore opened(settings);
        console::Users(opened.store).add(name, role, password);
    } catch (const console::UserError& error) {
        return refused(error, err);
    } catch (const StoreError& error) {
        if (error.code() != StoreErrorCode::Conflict)
            throw;
        err << "ostrel-report-server: a user named " << name << " exists\n";
        return kExitFailure;
    }
    logLine(LogLevel::Information, "console user " + name + " added (" + roleName(role) + ")");
    out << "added " << name << " (" << roleName(role) << ")\n";
    return kExitOk;
}

int userPasswd(const ServerSettings& settings, const std::string& name,
               const std::string& passwordFile, std::ostream& out, std::ostream& err) {
    try {
        UserStore opened(settings);
        // Asked only for a user who exists, so that a typo does not cost a password prompt.
        if (!opened.store.findUser(name)) {
            err << "ostrel-report-server: no user named " << name << '\n';
            return kExitFailure;
        }
        const console::Password password = readPassword(passwordFile);
        if (!console::Users(opened.store).changePassword(name, password)) {
            err << "ostrel-report-server: no user named " << name << '\n';
            return kExitFailure;
        }
    } catch (const console::UserError& error) {
        return refused(error, err);
    }
    logLine(LogLevel::Information, "console user " + name + ": password changed, sessions ended");
    out << "changed the password of " << name << " (its sessions ended)\n";
    return kExitOk;
}

int userRemove(const ServerSettings& settings, const std::string& name, std::ostream& out,
               std::ostream& err) {
    UserStore opened(settings);
    if (!console::Users(opened.store).remove(name)) {
        err << "ostrel-report-server: no user named " << name << '\n';
        return kExitFailure;
    }
    logLine(LogLevel::Information, "console user " + name + " removed, sessions ended");
    out << "removed " << name << " (its sessions ended)\n";
    return kExitOk;
}

}  // namespace ostrel::server
