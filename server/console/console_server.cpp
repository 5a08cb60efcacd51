/*
 * Serves the console over HTTPS with libmicrohttpd, which uses one thread per connection and
 * gathers each request's body in a Request before Impl::handle routes it. handle serves the
 * stylesheet and login page without a session. For every other path it looks up the session
 * cookie's SHA-256 digest in the store, requires the session's CSRF token on every POST, and
 * passes the request to get (pages), post (logout, reprocess) or download (admin only). Login
 * pairs a form token with a cookie scoped to /login and consults LoginThrottle. send adds the same
 * security headers to every reply.
 */
#include "console_server.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <map>
#include <optional>

#include "server/config/server_log.h"
#include "server/console/console_assets.h"
#include "server/console/console_pages.h"
#include "server/console/login_throttle.h"
#include "server/console/users.h"
#include "server/console/web_text.h"
#include "server/ingest/http_listener.h"

namespace ostrel::server {
namespace {

// Browsers open several connections; a handful of people use a console at once.
constexpr unsigned kConsoleConnections = 32;
constexpr unsigned kConsoleConnectionsPerAddress = 16;
constexpr unsigned kConsoleIdleSeconds = 30;
// Both tokens are 32 random bytes, carried as 64 hex characters; the session and login checks test
// for that length.
constexpr std::size_t kSessionTokenBytes = 32;
constexpr std::size_t kCsrfTokenBytes = 32;
// Stack size of each per-connection thread.
constexpr std::size_t kThreadStackBytes = 512 * 1024;

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// One request's body as it arrives, up to the bound.
struct Request {
    // The body grows over several callbacks. Once `tooLarge` is set, by Content-Length or by the
    // data itself, further data is dropped instead of stored.
    std::string body;
    bool tooLarge = false;
};

struct Response {
    unsigned status = MHD_HTTP_OK;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    int fd = -1;  // a download: the response reads this file (and closes it)
    std::uint64_t fdSize = 0;
};

// Every cookie is HttpOnly, Secure and SameSite=Strict. With `expire` set, Max-Age=0 makes the
// browser drop the cookie, and callers pass an empty value for it.
std::string cookie(const std::string& name, const std::string& value, const char* path,
                   bool expire = false) {
    return name + "=" + value + "; Path=" + path + "; HttpOnly; Secure; SameSite=Strict" +
           (expire ? "; Max-Age=0" : "");
}

// 303 See Other makes the browser follow a POST with a GET, so reloading the target page does not
// resend the form.
Response redirect(const std::string& location) {
    Response response;
    response.status = MHD_HTTP_SEE_OTHER;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "See " + location + "\n";
    response.headers.emplace_back(MHD_HTTP_HEADER_LOCATION, location);
    return response;
}

Response plain(unsigned status, const std::string& text) {
    Response response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text + "\n";
    return response;
}

// With an fd, the response is built from the file, and libmicrohttpd closes the fd once the
// response is released. Without one, MUST_COPY copies the body, because `response` goes out of
// scope when this returns. If the response cannot be created, the fd is closed here instead.
// Destroying `reply` after queueing only drops this reference; the queued response lives on until
// it is sent.
MHD_Result send(MHD_Connection* connection, Response response) {
    MHD_Response* reply =
        response.fd >= 0
            ? MHD_create_response_from_fd64(response.fdSize, response.fd)
            : MHD_create_response_from_buffer(response.body.size(), response.body.data(),
                                              MHD_RESPMEM_MUST_COPY);
    if (!reply) {
        if (response.fd >= 0)
            ::close(response.fd);
        return MHD_NO;
    }
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    MHD_add_response_header(reply, "Content-Security-Policy", kContentSecurityPolicy);
    MHD_add_response_header(reply, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(reply, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(reply, "X-Frame-Options", "DENY");
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    for (const auto& [name, value] : response.headers)
        MHD_add_response_header(reply, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, response.status, reply);
    MHD_destroy_response(reply);
    return queued;
}

// A header that is not present reads as "".
std::string header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

std::string queryValue(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    return value ? value : "";
}

// The whole text must be a non-negative int64 in plain digits. For example, "", "-1", "+1", " 1"
// and "12a" all give nullopt.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// A file name a browser saves safely: letters, digits, dot, dash and underscore.
std::string safeFileName(const std::string& name) {
    std::string safe;
    for (const char c : name.substr(0, 120))
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
                    ? c
                    : '_';
    if (safe.empty() || safe.front() == '.')
        safe.insert(safe.begin(), '_');
    return safe;
}

// A report's text in a log line: printable ASCII as it is, every other byte as \xNN, so that a
// file name cannot forge lines.
std::string loggable(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so text that already looks like "\x0a" cannot be mistaken
        // for an escaped byte; a real newline becomes "\x0a".
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// `digest` is the SHA-256 hex of the cookie's token and is the key the store knows the session by;
// logout removes the session by it.
struct Session {
    std::string digest;
    Viewer viewer;
};

}  // namespace

// `certificate` and `key` must outlive `listener`, because the TLS options point into their data.
// `listener` is declared last, so it is destroyed first, stopping the request threads before the
// members they use go away. `users` is built from `store`, which is declared before it and so is
// already bound.
struct ConsoleServer::Impl {
    Impl(const ServerSettings& s, ReportStore& st, const PackFiles& f, std::function<void()> r)
        : settings(s), store(st), files(f), onRequeued(std::move(r)), pages(st) {}

    Response handle(MHD_Connection* connection, const std::string& url, const std::string& method,
                    const Request& request);
    Response loginPage(MHD_Connection* connection, const std::string& message,
                       unsigned status = MHD_HTTP_OK);
    Response login(MHD_Connection* connection, const std::map<std::string, std::string>& form);
    std::optional<Session> session(MHD_Connection* connection);
    Response get(MHD_Connection* connection, const std::string& url, const Session& session);
    Response post(const std::string& url, const Session& session,
                  const std::map<std::string, std::string>& form);
    Response download(MHD_Connection* connection, const std::string& url, const Session& session);
    Response openForDownload(const std::string& path, const std::string& saveAs);

    const ServerSettings settings;
    ReportStore& store;
    const PackFiles& files;
    std::function<void()> onRequeued;
    ConsolePages pages;
    LoginThrottle throttle;
    console::Users users{store};
    std::string certificate, key;
    std::unique_ptr<HttpListener> listener;
};

namespace {

// libmicrohttpd calls this several times per request: first with *state null after the headers,
// then once per body chunk, then with *size 0 when the body is complete. The first call only
// allocates the Request and flags a declared length over kMaxConsoleBodyBytes.
MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* data, size_t* size, void** state) {
    auto& impl = *static_cast<ConsoleServer::Impl*>(cls);
    if (*state == nullptr) {
        auto* request = new Request;
        *state = request;
        const auto length = wholeNumber(header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH));
        request->tooLarge = length && *length > static_cast<std::int64_t>(kMaxConsoleBodyBytes);
        return MHD_YES;
    }
    auto& request = *static_cast<Request*>(*state);
    // Setting *size to 0 tells libmicrohttpd that the chunk was consumed.
    if (*size != 0) {
        if (request.body.size() + *size > kMaxConsoleBodyBytes)
            request.tooLarge = true;
        else
            request.body.append(data, *size);
        *size = 0;
        return MHD_YES;
    }
    // The refusal is sent only after the whole body has arrived, because a reply can be queued
    // only on the final call.
    if (request.tooLarge)
        return send(connection, plain(MHD_HTTP_CONTENT_TOO_LARGE, "The request is too large."));
    // Any exception from routing, the store or the templates is logged and answered with a generic
    // 500, so its text never reaches the client.
    try {
        return send(connection, impl.handle(connection, url, method, request));
    } catch (const std::exception& error) {
        logLine(LogLevel::Error, std::string("console: ") + error.what());
        return send(connection,
                    plain(MHD_HTTP_INTERNAL_SERVER_ERROR, "The console cannot read the store."));
    }
}

// Registered through MHD_OPTION_NOTIFY_COMPLETED; it frees the Request allocated on a request's
// first call.
void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*state);
    *state = nullptr;
}

// Matches "/report/<id>/pack" and any "/report/" path containing "/file/". It is used before the
// session check to answer 401 instead of a redirect, and in get to route ahead of the report page.
bool isDownload(const std::string& url) {
    return url.starts_with("/report/") &&
           (url.ends_with("/pack") || url.find("/file/") != std::string::npos);
}

}  // namespace

Response ConsoleServer::Impl::handle(MHD_Connection* connection, const std::string& url,
                                     const std::string& method, const Request& request) {
    const bool isPost = method == MHD_HTTP_METHOD_POST;
    if (!isPost && method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
        return plain(MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and POST are served here.");
    // The stylesheet needs no session, so the login page can be styled.
    if (url == "/style.css") {
        Response css;
        css.contentType = "text/css; charset=utf-8";
        css.body = std::string(consoleAsset("style.css"));
        return css;
    }
    std::optional<std::map<std::string, std::string>> form;
    // The form is parsed before the login route because login reads its fields; a form that
    // parseForm rejects ends the request here.
    if (isPost) {
        form = parseForm(request.body);
        if (!form)
            return plain(MHD_HTTP_BAD_REQUEST, "The form is malformed or too large.");
    }
    if (url == "/login")
        return isPost ? login(connection, *form) : loginPage(connection, "");
    if (url == "/favicon.ico")  // asked by every browser; a redirect would only cost a login page
        return plain(MHD_HTTP_NOT_FOUND, "There is no icon.");
    const auto current = session(connection);
    if (!current) {
        // Nothing of a report goes to a client without a session, not even in an error page.
        if (isPost)
            return plain(MHD_HTTP_FORBIDDEN, "Log in first.");
        return isDownload(url) ? plain(MHD_HTTP_UNAUTHORIZED, "Log in first.") : redirect("/login");
    }
    // The POSTed token must match the token stored with this session, not one from another
    // session.
    if (isPost) {
        const auto token = form->find("csrf");
        if (token == form->end() || !sameSecret(token->second, current->viewer.csrf))
            return plain(MHD_HTTP_FORBIDDEN, "The form's token is missing or stale: reload the page.");
        return post(url, *current, *form);
    }
    return get(connection, url, *current);
}

Response ConsoleServer::Impl::loginPage(MHD_Connection* connection, const std::string& message,
                                        unsigned status) {
    // The token the browser already holds stays: another tab's (or a redirect's) request for
    // the form must not make the form shown first stale.
    std::string token = cookieValue(header(connection, MHD_HTTP_HEADER_COOKIE), kLoginCookie);
    if (token.size() != kCsrfTokenBytes * 2 ||
        token.find_first_not_of("0123456789abcdef") != std::string::npos)
        token = randomHex(kCsrfTokenBytes);
    Response response;
    response.status = status;
    response.body = pages.login(token, message);
    // The login cookie's path is /login, so the browser sends it only to the login route.
    response.headers.emplace_back(MHD_HTTP_HEADER_SET_COOKIE, cookie(kLoginCookie, token, "/login"));
    return response;
}

Response ConsoleServer::Impl::login(MHD_Connection* connection,
                                    const std::map<std::string, std::string>& form) {
    const auto field = [&](const char* name) {
        const auto found = form.find(name);
        return found == form.end() ? std::string() : found->second;
    };
    const std::string cookieToken = cookieValue(header(connection, MHD_HTTP_HEADER_COOKIE), kLoginCookie);
    // The form's token must equal the login cookie's token. A form without the cookie fails here
    // and gets a fresh form.
    if (!sameSecret(field("csrf"), cookieToken))
        return loginPage(connection, "The login form was stale: please try again.", MHD_HTTP_FORBIDDEN);
    const std::string user = field("user"), address = clientAddress(connection);
    const std::int64_t now = nowSeconds();
    // The throttle is consulted before the password check, so a refused attempt neither tests the
    // password nor counts as another failure.
    if (const std::int64_t wait = throttle.waitSeconds(user, address, now); wait > 0)
        return loginPage(connection, "Too many failed logins: wait " + std::to_string(wait) +
                             " seconds and try again.",
                         MHD_HTTP_TOO_MANY_REQUESTS);
    const auto record = users.verifyLogin(user, field("password"));
    if (!record) {
        throttle.failed(user, address, now);
        logLine(LogLevel::Warning, "console: failed login for \"" + loggable(user) + "\" from " + address);
        return loginPage(connection, "Wrong user name or password.", MHD_HTTP_FORBIDDEN);
    }
    // Only a verified password reaches succeeded.
    throttle.succeeded(user, address);
    const std::string token = randomHex(kSessionTokenBytes);
    // The store keeps only the token's digest, the user name, a fresh CSRF token for the session's
    // forms and the login time.
    store.addSession({sha256Hex(token), record->name, randomHex(kCsrfTokenBytes), now});
    logLine(LogLevel::Information, "console: " + loggable(record->name) + " logged in from " + address);
    Response response = redirect("/");
    response.headers.emplace_back(MHD_HTTP_HEADER_SET_COOKIE, cookie(kSessionCookie, token, "/"));
    // The login token has served its purpose, so its cookie is expired.
    response.headers.emplace_back(MHD_HTTP_HEADER_SET_COOKIE, cookie(kLoginCookie, "", "/login", true));
    return response;
}

std::optional<Session> ConsoleServer::Impl::session(MHD_Connection* connection) {
    const std::string token = cookieValue(header(connection, MHD_HTTP_HEADER_COOKIE), kSessionCookie);
    // A cookie of the wrong length is refused before any hashing or store lookup.
    if (token.size() != kSessionTokenBytes * 2)
        return std::nullopt;
    const std::int64_t now = nowSeconds();
    const std::string digest = sha256Hex(token);
    // Passes the oldest acceptable last-use time, now minus consoleIdleMinutes × 60 (1800 s for
    // the default 30), together with now.
    const auto record =
        store.useSession(digest, now - static_cast<std::int64_t>(settings.consoleIdleMinutes) * 60, now);
    if (!record)
        return std::nullopt;
    // A user removed (or made viewer) since the login counts from the next request on.
    const auto user = store.findUser(record->user);
    if (!user) {
        store.removeSession(digest);
        return std::nullopt;
    }
    // The name and role come from the current user record, not from the stored session.
    return Session{digest, Viewer{user->name, user->role, record->csrfToken}};
}

Response ConsoleServer::Impl::get(MHD_Connection* connection, const std::string& url,
                                  const Session& session) {
    const Viewer& viewer = session.viewer;
    const auto notFound = [&] {
        Response response;
        response.status = MHD_HTTP_NOT_FOUND;
        response.body = pages.message(&viewer, "Not found", "There is no such page.");
        return response;
    };
    Response page;
    if (url == "/") {
        page.body = pages.top(viewer, queryValue(connection, "window"), nowSeconds());
    } else if (url == "/search") {
        std::map<std::string, std::string> query;
        // Only these fixed names are read from the query string, so the page sees nothing else
        // that was sent.
        for (const char* name : {"signature", "unique", "product", "lk", "from", "until", "outcome", "page"})
            query[name] = queryValue(connection, name);
        page.body = pages.search(viewer, query);
    } else if (isDownload(url)) {
        return download(connection, url, session);
    } else if (url.starts_with("/group/")) {
        const auto number = wholeNumber(queryValue(connection, "page"));
        // The signature is the path after "/group/". A missing or invalid page gives 0, and larger
        // pages are capped at kMaxPage.
        const auto html = pages.group(viewer, url.substr(7), std::min(number.value_or(0), kMaxPage));
        if (!html)
            return notFound();
        page.body = *html;
    } else if (url.starts_with("/report/")) {
        // Any text after the id, such as "/x", makes wholeNumber fail, and the request gets 404.
        const auto id = wholeNumber(url.substr(8));
        const auto html = id ? pages.report(viewer, *id) : std::nullopt;
        if (!html)
            return notFound();
        page.body = *html;
    } else {
        return notFound();
    }
    return page;
}

Response ConsoleServer::Impl::post(const std::string& url, const Session& session,
                                   const std::map<std::string, std::string>&) {
    if (url == "/logout") {
        store.removeSession(session.digest);
        Response response = redirect("/login");
        response.headers.emplace_back(MHD_HTTP_HEADER_SET_COOKIE, cookie(kSessionCookie, "", "/", true));
        return response;
    }
    constexpr std::string_view suffix = "/reprocess";
    // The length test requires a non-empty signature between "/group/" and "/reprocess".
    if (url.starts_with("/group/") && url.ends_with(suffix) && url.size() > 7 + suffix.size()) {
        if (session.viewer.role != UserRole::Admin)
            return plain(MHD_HTTP_FORBIDDEN, "Only an admin may process reports again.");
        const std::string signature = url.substr(7, url.size() - 7 - suffix.size());
        RequeueFilter filter;
        filter.kind = RequeueFilter::Kind::Signature;
        filter.signature = signature;
        const int queued = store.requeue(filter);
        logLine(LogLevel::Information, "console: " + loggable(session.viewer.name) + " queued " +
                                           std::to_string(queued) + " reports of " +
                                           loggable(signature) + " again");
        // The callback runs only when at least one report was queued again.
        if (queued > 0 && onRequeued)
            onRequeued();
        return redirect("/group/" + percentEncode(signature));
    }
    return plain(MHD_HTTP_NOT_FOUND, "There is no such form.");
}

Response ConsoleServer::Impl::download(MHD_Connection* connection, const std::string& url,
                                       const Session& session) {
    if (session.viewer.role != UserRole::Admin)
        return plain(MHD_HTTP_FORBIDDEN, "Only an admin may download report files.");
    // `rest` is the path after "/report/", for example "12/pack" or "12/file/3".
    const std::string rest = url.substr(8);
    const auto slash = rest.find('/');
    const auto id = wholeNumber(rest.substr(0, slash));
    const auto report = id ? store.report(*id) : std::nullopt;
    // A pruned report has no files left, so it is answered as if it did not exist.
    if (!report || report->pruned)
        return plain(MHD_HTTP_NOT_FOUND, "There is no such file.");
    std::string path, saveAs, what;
    if (rest.substr(slash) == "/pack") {
        path = files.packPath(report->sha256);
        saveAs = "report-" + std::to_string(*id) + ".pack";
        what = "PACK file";
    } else {
        const auto index = wholeNumber(rest.substr(slash + std::string_view("/file/").size()));
        // The index must be a valid position in report->files, the same positions that the report
        // page numbers its files by.
        if (rest.substr(slash, 6) != "/file/" || !index ||
            *index >= static_cast<std::int64_t>(report->files.size()))
            return plain(MHD_HTTP_NOT_FOUND, "There is no such file.");
        const std::string& name = report->files[static_cast<std::size_t>(*index)].name;
        // Extraction kept each entry under its base name in the report's folder.
        const auto cut = name.find_last_of("/\\");
        const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
        if (base.empty() || base == "." || base == "..")
            return plain(MHD_HTTP_NOT_FOUND, "There is no such file.");
        path = files.reportFilesDir(*id) + "/" + base;
        saveAs = safeFileName(base);
        what = "file \"" + loggable(name) + "\"";
    }
    Response response = openForDownload(path, saveAs);
    // Only an opened file is logged as a download.
    if (response.fd >= 0)
        logLine(LogLevel::Information, "console: download by " + loggable(session.viewer.name) +
                                           " from " + clientAddress(connection) + ": report " +
                                           std::to_string(*id) + " " + what);
    return response;
}

Response ConsoleServer::Impl::openForDownload(const std::string& path, const std::string& saveAs) {
    // O_NOFOLLOW refuses a symbolic link as the last path component.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    // fstat on the opened descriptor checks the very file that will be sent; anything but a
    // regular file is answered as gone.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return plain(MHD_HTTP_NOT_FOUND, "The file is no longer kept.");
    }
    Response response;
    response.fd = fd;
    response.fdSize = static_cast<std::uint64_t>(info.st_size);
    response.contentType = "application/octet-stream";
    // saveAs holds only letters, digits, '.', '-' and '_', so it cannot close the quoted filename.
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + saveAs + "\"");
    return response;
}

ConsoleServer::ConsoleServer(const ServerSettings& settings, ReportStore& store,
                             const PackFiles& files, std::function<void()> onRequeued)
    : impl_(std::make_unique<Impl>(settings, store, files, std::move(onRequeued))) {
    // The PEM text must stay in impl_ for the listener's lifetime, because the HTTPS options point
    // at its data instead of copying it.
    impl_->certificate = readListenerFile("tls_certificate", settings.tlsCertificate);
    impl_->key = readListenerFile("tls_key", settings.tlsKey);
    const auto number = [](auto value) { return static_cast<intptr_t>(value); };
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0, impl_->certificate.data()},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, impl_->key.data()},
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)},
        {MHD_OPTION_CONNECTION_LIMIT, number(kConsoleConnections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, number(kConsoleConnectionsPerAddress), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, number(kConsoleIdleSeconds), nullptr},
        // Bounds the request line and headers as well.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, number(kConnectionMemoryBytes), nullptr},
        {MHD_OPTION_THREAD_STACK_SIZE, number(kThreadStackBytes), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&onCompleted), nullptr},
    };
    // settings.consoleListen must hold a value, because it is dereferenced here. Each connection
    // gets its own thread, and an internal polling thread accepts the connections.
    impl_->listener = std::make_unique<HttpListener>(
        "console_listen", *settings.consoleListen,
        MHD_USE_TLS | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL,
        nullptr, reinterpret_cast<void*>(&onRequest), impl_.get(), std::move(options));
}

// Defined here, where Impl is complete, as unique_ptr's deleter requires.
ConsoleServer::~ConsoleServer() = default;

std::uint16_t ConsoleServer::port() const { return impl_->listener->port(); }

}  // namespace ostrel::server
