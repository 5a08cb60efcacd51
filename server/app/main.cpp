// ostrel-report-server: receives crash reports over HTTPS, stores and processes them.
#include <iostream>

#include "platform/system/command_line.h"
#include "server/commands/commands.h"
#include "server/config/server_log.h"

namespace {

using namespace ostrel::server;

// One field per command-line value; each option below binds to a field by reference, and fields
// are shared where the commands using them exclude each other: file for export-store and
// import-store, json for groups and report, userName for the three user actions. A value not given
// keeps the default written here.
struct Options {
    std::string config = kDefaultConfigPath;
    bool json = false;
    std::string signature;
    std::string since;
    bool all = false;
    std::int64_t reportId = 0;
    std::string file;
    bool receiveOnly = false;
    bool follow = false;
    std::string userName;
    std::string role;
    std::string passwordFile;
};

// `user add|passwd|remove NAME`.
int runUser(CLI::App& user, const ServerSettings& settings, const Options& options) {
    // The parser requires one user action, so chosen holds add, passwd or remove; the empty-string
    // case only guards front() on an empty list.
    const auto chosen = user.get_subcommands();
    const std::string action = chosen.empty() ? "" : chosen.front()->get_name();
    if (action == "add") {
        // The role is checked before userAdd is called, so a name other than viewer or admin ends
        // with kExitUsage and no user is added.
        const auto role = roleFromName(options.role);
        if (!role) {
            std::cerr << "ostrel-report-server: --role is viewer or admin\n";
            return kExitUsage;
        }
        return userAdd(settings, options.userName, *role, options.passwordFile, std::cout, std::cerr);
    }
    if (action == "passwd")
        return userPasswd(settings, options.userName, options.passwordFile, std::cout, std::cerr);
    // Reached only for remove, the one action left.
    return userRemove(settings, options.userName, std::cout, std::cerr);
}

int run(CLI::App& app, const Options& options) {
    // Only groups and report use the format; --json exists on those two commands alone.
    const Output format = options.json ? Output::Json : Output::Text;
    const auto chosen = app.get_subcommands();
    const std::string command = chosen.empty() ? "" : chosen.front()->get_name();
    // check-config takes the path rather than loaded settings: it loads them itself and lists each
    // problem checkUsable finds, without starting anything.
    if (command == "check-config")
        return checkConfig(options.config, std::cout, std::cerr);
    // Every other command needs the settings; any exception from here on reaches main, which logs
    // it and returns kExitFailure.
    const ServerSettings settings = loadSettings(options.config);
    if (command == "serve")
        return serve(settings, options.receiveOnly ? ServeRole::ReceiveOnly
                                                   : ServeRole::ReceiveAndProcess);
    if (command == "process")
        return processQueued(settings, std::cout,
                             options.follow ? ProcessRun::Follow : ProcessRun::UntilQueueEmpty);
    if (command == "export-store")
        return exportStore(settings, options.file, std::cout);
    if (command == "import-store")
        return importStore(settings, options.file, std::cout);
    if (command == "migrate")
        return migrate(settings, std::cout);
    if (command == "prune")
        return prune(settings, std::cout);
    if (command == "groups")
        return printGroups(settings, format, std::cout);
    if (command == "report")
        return printReport(settings, options.reportId, format, std::cout, std::cerr);
    if (command == "user")
        return runUser(*chosen.front(), settings, options);
    // Only reprocess is left. With neither --signature nor --since set, the required option was
    // --all and the filter stays default-constructed.
    RequeueFilter filter;
    if (!options.signature.empty()) {
        filter.kind = RequeueFilter::Kind::Signature;
        filter.signature = options.signature;
    } else if (!options.since.empty()) {
        // Text that is neither of the two forms parseDate tries gives nullopt, reported as a usage
        // error rather than thrown.
        const auto since = parseDate(options.since);
        if (!since) {
            std::cerr << "ostrel-report-server: --since " << options.since
                      << " is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, UTC)\n";
            return kExitUsage;
        }
        filter.kind = RequeueFilter::Kind::Since;
        filter.since = *since;
    }
    return reprocess(settings, filter, std::cout);
}

}  // namespace

// Builds the command tree, parses the arguments into Options, then runs the chosen command.
int main(int argc, char** argv) {
    Options options;
    auto app = ostrel::sys::makeCommandLine(
        "ostrel-report-server",
        "Receives OSTREL crash reports over HTTPS, stores each once, verifies, symbolizes and "
        "groups them.");
    app->add_option("-c,--config", options.config,
                    "The settings file (INI, one [server] section); default " +
                        std::string(kDefaultConfigPath));
    // Exactly one top-level command per run; its name selects the branch taken in run.
    app->require_subcommand(1);
    auto* serve = app->add_subcommand("serve", "Receive uploads, run the workers, prune daily and "
                                               "serve /metrics until SIGTERM or SIGINT");
    serve->add_flag("--receive-only", options.receiveOnly,
                    "Run no workers: 'process --follow' on other machines processes what this "
                    "one receives (a shared PostgreSQL database)");
    // Without --follow the run ends once the queue is empty; processQueued maps the flag to the
    // worker run mode.
    auto* process = app->add_subcommand("process", "Process every queued report, then exit");
    process->add_flag("--follow", options.follow,
                      "Keep processing as reports arrive, until SIGTERM or SIGINT: a worker "
                      "machine of a shared PostgreSQL database");
    auto* reprocess = app->add_subcommand(
        "reprocess", "Queue finished reports again (after new symbols arrived); a running server "
                     "or 'process' takes them and regroups them");
    auto* bySignature =
        reprocess->add_option("--signature", options.signature, "Only the reports of this group");
    auto* bySince = reprocess->add_option("--since", options.since,
                                          "Only reports received from DATE on (YYYY-MM-DD or "
                                          "YYYY-MM-DDTHH:MM:SS, UTC)");
    auto* all = reprocess->add_flag("--all", options.all, "Every report whose files are kept");
    // The three selectors exclude one another and require_option(1) demands one, so reprocess
    // always names its scope and run can treat no --signature and no --since as --all.
    bySignature->excludes(bySince)->excludes(all);
    bySince->excludes(all);
    reprocess->require_option(1);
    app->add_subcommand("prune", "Remove the PACK files and extracted files of reports older "
                                 "than keep_reports_days (records and groups stay)");
    app->add_subcommand("migrate", "Create or upgrade the store's schema (a PostgreSQL database "
                                   "needs it before 'serve' or 'process' start)");
    app->add_subcommand("export-store", "Copy every report of the store into a new SQLite "
                                        "database FILE")
        ->add_option("file", options.file, "The file to write (must not exist)")
        ->required();
    app->add_subcommand("import-store", "Copy every report of the SQLite database FILE (an "
                                        "export, or an older server's reports.sqlite) into "
                                        "the store, which must hold no reports yet")
        ->add_option("file", options.file, "The file to read")
        ->required();
    app->add_subcommand("check-config",
                        "Read the settings and check that the server can start with them");
    auto* groups = app->add_subcommand(
        "groups", "Print every group: signature, count, first and last seen, products, lk "
                  "values, top frames, report ids");
    // Both --json flags write options.json; only one command runs, so they never conflict.
    groups->add_flag("--json", options.json, "Print JSON");
    auto* report = app->add_subcommand(
        "report", "Print one report: outcome, reason, catalog fields, files, crash reason, the "
                  "crashing thread's frames, modules");
    report->add_option("id", options.reportId, "The report's id")->required();
    report->add_flag("--json", options.json, "Print JSON");
    auto* user = app->add_subcommand("user", "Manage the console's users (the password is read "
                                             "from the terminal or a file, never from the command line)");
    // add, passwd or remove must follow user, which runUser relies on.
    user->require_subcommand(1);
    auto* add = user->add_subcommand("add", "Add a console user");
    add->add_option("name", options.userName, "The user's name")->required();
    add->add_option("--role", options.role, "viewer (pages) or admin (also downloads, reprocess)")
        ->required();
    auto* passwd = user->add_subcommand("passwd", "Set a user's password; ends its sessions");
    passwd->add_option("name", options.userName, "The user's name")->required();
    // Only add and passwd take a password, so remove has no --password-file.
    for (auto* command : {add, passwd})
        command->add_option("--password-file", options.passwordFile,
                            "Read the password from the first line of FILE (- for standard "
                            "input) instead of the terminal");
    auto* remove = user->add_subcommand("remove", "Remove a user and end its sessions");
    remove->add_option("name", options.userName, "The user's name")->required();
    // When parseCommandLine yields an exit code (kExitUsage is what it is given for usage errors),
    // the program ends with it and no command runs.
    if (const auto exit = ostrel::sys::parseCommandLine(*app, argc, argv, kExitUsage))
        return *exit;
    try {
        // Exceptions from loading settings or from a command end here as one logged error line and
        // kExitFailure.
        return run(*app, options);
    } catch (const std::exception& error) {
        logLine(LogLevel::Error, std::string("ostrel-report-server: ") + error.what());
        return kExitFailure;
    }
}
