// tolvi-svchost run as a user runs it, in a board root of the test's own,
// served over real sockets: plain and TLS, the static file rules, start-up
// failures and a clean shutdown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <regex>
#include <thread>

#include "service_test_support.h"

namespace tolvi::test {
namespace {

// A board root laid out as on the board, with the management page, its
// certificate and a registry file choosing free ports.
struct BoardRoot {
    // Must stay the first member: members are initialised in this order, and `web` is built from
    // its path.
    TempFolder folder;
    int plainPort = freePort();
    int tlsPort = freePort();
    std::filesystem::path web = folder.path / "windows" / "tolvigui";

    BoardRoot() {
        writeCertificate(web / "ssl_cert.pem");
        writeFile(web / "index.html", "<html>TOLVI</html>");
        writeFile(web / "app.nocache.js", "let app;");
        writeFile(web / "style.css", "body {}");
        // A second folder beside windows/, as names are case-sensitive here. The host is expected
        // to put its default password file in it.
        std::filesystem::create_directories(folder.path / "Windows");
        writeRegistry({});
    }
    // Replaces the whole file, so call it before the host starts. Extra lines follow the defaults;
    // a name given again stands in the file twice, and the test with ServerSecurePort 70000 counts
    // on the later line.
    void writeRegistry(std::vector<std::string> extra) {
        std::vector<std::string> lines = {
            dwordLine("UseNotSecured", 1),
            dwordLine("ServerPort", static_cast<std::uint32_t>(plainPort)),
            dwordLine("ServerSecurePort", static_cast<std::uint32_t>(tlsPort))};
        lines.insert(lines.end(), extra.begin(), extra.end());
        writeFile(folder.path / "tolvi.reg", registryText(lines));
    }
};

class Svchost : public ::testing::Test {
  protected:
    // Starts the host in the board root, which finds tolvi.reg there itself.
    void startHost(const std::vector<std::string> &arguments = {}) {
        // A fatal failure in this helper returns from startHost only; the test body goes on.
        ASSERT_TRUE(host_.start(arguments, board_.folder.path));
        // Both ports must open. Tests that expect no web server, or one without a secure port,
        // call host_.start themselves.
        ASSERT_TRUE(waitForPort(board_.plainPort)) << host_.errorText();
        ASSERT_TRUE(waitForPort(board_.tlsPort)) << host_.errorText();
    }

    // Declared before host_ so that it is destroyed after it: the host is killed and reaped before
    // its folder is removed.
    BoardRoot board_;
    HostProcess host_;
};

TEST_F(Svchost, ServesPlainAndTlsAndStopsCleanlyOnSigterm) {
    startHost();
    // Both transports must give the same page, and "/" must resolve to index.html.
    for (bool tls : {false, true}) {
        std::optional<Reply> reply = request(tls ? board_.tlsPort : board_.plainPort, tls, "/");
        ASSERT_TRUE(reply) << "tls " << tls;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "<html>TOLVI</html>");
    }
    // The call endpoint comes before the static files.
    std::optional<Reply> preflight = request(board_.plainPort, false, "/index.html", "", "OPTIONS");
    ASSERT_TRUE(preflight);
    // The path is that of a static file that exists, so this header is how the test tells that the
    // call endpoint answered.
    EXPECT_NE(preflight->head.find("Server: Microsoft-IIS/7.0"), std::string::npos);
    // The default password file, under Windows/ (not windows/).
    EXPECT_TRUE(std::filesystem::exists(board_.folder.path / "Windows" / "tolvi_psw.hash"));

    // 0 means the host handled the signal and exited by itself; killed by an unhandled SIGTERM it
    // would give 128 + 15 = 143.
    EXPECT_EQ(host_.stop(SIGTERM), 0);
    EXPECT_FALSE(portAccepts(board_.plainPort));
    EXPECT_FALSE(portAccepts(board_.tlsPort));
    // Read after the exit, so the log also holds what the host wrote while stopping.
    const std::string log = host_.errorText();
    EXPECT_EQ(countOf(log,
                      "****************************************\r\n"
                      "\tTOLVI Service started!!!\r\n"
                      "****************************************\r\n"),
              1)
        << log;
    // These are the words the failure tests below look for; a normal run must not contain them.
    EXPECT_EQ(log.find("not started"), std::string::npos) << log;
    EXPECT_EQ(log.find("does not exist"), std::string::npos) << log;
}

TEST_F(Svchost, StopsCleanlyOnSigint) {
    startHost();
    // An unhandled SIGINT would give 130 instead.
    EXPECT_EQ(host_.stop(SIGINT), 0);
    EXPECT_FALSE(portAccepts(board_.plainPort));
}

TEST_F(Svchost, ServesManyTlsClientsAtOnce) {
    startHost();
    // 16 clients with 6 requests each must give 96 good replies.
    constexpr int kClients = 16, kRequests = 6;
    std::atomic<int> served{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            for (int i = 0; i < kRequests; ++i) {
                const char *path = (client + i) % 2 ? "/style.css" : "/index.html";
                std::optional<Reply> reply = request(board_.tlsPort, true, path);
                // The threads only count; a refused connection, a wrong status or an empty body
                // leaves the sum below 96, which is checked once after the joins.
                if (reply && reply->status == 200 && !reply->body.empty()) ++served;
            }
        });
    }
    for (std::thread &client : clients) client.join();
    EXPECT_EQ(served.load(), kClients * kRequests);
    // Checked before stop(), so that a host that crashed under the load is reported as such, with
    // its log.
    EXPECT_FALSE(host_.waitExit(0)) << "the host ended: " << host_.errorText();
    EXPECT_EQ(host_.stop(), 0);
}

TEST_F(Svchost, ConditionalRequestsOfPagesThatMustStayFreshGetTheWholeFile) {
    startHost();
    // Later than the files' modification time, so a server that honours the header would answer
    // 304. With the 1990 date the file counts as changed and is sent whole.
    const std::string future = "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n";
    const std::string past = "If-Modified-Since: Mon, 01 Jan 1990 00:00:00 GMT\r\n";
    struct Case {
        const char *path;
        // A reference to `future` or `past`, which outlive the table.
        const std::string &header;
        int status;
        const char *body;
    };
    // /style.css is the counterpart: its 304 shows that the header is honoured, so the 200 of the
    // other pages is a deliberate exception.
    const Case cases[] = {
        {"/index.html", future, 200, "<html>TOLVI</html>"},
        {"/", future, 200, "<html>TOLVI</html>"},  // resolves to index.html
        {"/app.nocache.js", future, 200, "let app;"},
        {"/style.css", future, 304, ""},
        {"/style.css", past, 200, "body {}"},
    };
    for (bool tls : {false, true}) {
        for (const Case &c : cases) {
            std::optional<Reply> reply =
                request(tls ? board_.tlsPort : board_.plainPort, tls, c.path, c.header);
            ASSERT_TRUE(reply) << c.path;
            EXPECT_EQ(reply->status, c.status) << c.path << " " << c.header;
            EXPECT_EQ(reply->body, c.body) << c.path;
            // A browser asks again before every use of its copy: no hour of stale pages.
            EXPECT_NE(reply->head.find("Cache-Control: no-cache"), std::string::npos)
                << c.path << reply->head;
            // The pattern lets max-age=0 pass and rejects a lifetime that starts with a digit from
            // 1 to 9.
            EXPECT_FALSE(std::regex_search(reply->head, std::regex("max-age=[1-9]")))
                << c.path << reply->head;
        }
    }
    // The entity tag does not make them "not modified" either.
    std::optional<Reply> plain = request(board_.plainPort, false, "/app.nocache.js");
    ASSERT_TRUE(plain);
    const std::size_t at = plain->head.find("Etag: ");
    ASSERT_NE(at, std::string::npos) << plain->head;
    // Skips the six characters of "Etag: " and stops at the line end; the quotes stay in, as
    // If-None-Match needs them.
    const std::string etag = plain->head.substr(at + 6, plain->head.find("\r\n", at) - at - 6);
    std::optional<Reply> tagged =
        request(board_.plainPort, false, "/app.nocache.js", "If-None-Match: " + etag + "\r\n");
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->status, 200);
    EXPECT_EQ(tagged->body, "let app;");
    // HEAD must follow the same rule: 200 despite the future date, with the length of
    // "<html>TOLVI</html>" (6 + 5 + 7 = 18) but no body.
    std::optional<Reply> head = request(board_.plainPort, false, "/index.html", future, "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_NE(head->head.find("Content-Length: 18"), std::string::npos) << head->head;
    EXPECT_EQ(head->body, "");
}

TEST_F(Svchost, CertificateAndPasswordFileAreNeverServedNorListed) {
    // The password file inside the page's folder, and links to both files.
    board_.writeRegistry({textLine("PasswordPath", "windows\\tolvigui\\files\\tolvi_psw.hash")});
    writeFile(board_.web / "files" / "notes.txt", "notes");
    // The target is resolved from the link's own folder, files/, so it leads to the certificate
    // one level up.
    std::filesystem::create_symlink("../ssl_cert.pem", board_.web / "files" / "key-link.pem");
    // A hard link has no target to resolve: it is the same file under another name, so comparing
    // paths would not recognise it.
    std::filesystem::create_hard_link(board_.web / "ssl_cert.pem",
                                      board_.web / "files" / "copy.pem");
    startHost();
    // Without this, a 404 for the password file could simply mean that the host had not written
    // it.
    ASSERT_TRUE(std::filesystem::exists(board_.web / "files" / "tolvi_psw.hash"));

    // The yardstick for the loop below: a withheld file must give the same status and body as one
    // that does not exist.
    std::optional<Reply> missing = request(board_.plainPort, false, "/no-such-file.txt");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // The last two reach the certificate by another spelling: "/files/.." leads back to the top
    // folder, and %73 decodes to "s".
    for (const char *path : {"/ssl_cert.pem", "/files/tolvi_psw.hash", "/files/key-link.pem",
                             "/files/copy.pem", "/files/../ssl_cert.pem", "/%73sl_cert.pem"}) {
        for (bool tls : {false, true}) {
            std::optional<Reply> reply =
                request(tls ? board_.tlsPort : board_.plainPort, tls, path);
            ASSERT_TRUE(reply) << path;
            EXPECT_EQ(reply->status, 404) << path;
            EXPECT_EQ(reply->body, missing->body) << path;
            EXPECT_EQ(reply->body.find("PRIVATE KEY"), std::string::npos) << path;
        }
    }
    // A 304 would carry no content but would still admit that the file exists.
    std::optional<Reply> conditional =
        request(board_.plainPort, false, "/ssl_cert.pem",
                "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n");
    ASSERT_TRUE(conditional);
    EXPECT_EQ(conditional->status, 404);

    std::optional<Reply> listing = request(board_.plainPort, false, "/files/");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 200);
    // The ordinary file must be listed; only then does the absence of the other names mean
    // something.
    EXPECT_NE(listing->body.find("notes.txt"), std::string::npos) << listing->body;
    for (const char *name : {"tolvi_psw.hash", "key-link.pem", "copy.pem"}) {
        EXPECT_EQ(listing->body.find(name), std::string::npos) << name << "\n" << listing->body;
    }
    // PROPFIND with Depth 1 asks for the folder and its direct members, a second way to get a
    // listing.
    std::optional<Reply> davListing =
        request(board_.plainPort, false, "/files/", "Depth: 1\r\n", "PROPFIND");
    ASSERT_TRUE(davListing);
    EXPECT_EQ(davListing->body.find("tolvi_psw.hash"), std::string::npos) << davListing->body;
    EXPECT_EQ(host_.stop(), 0);
}

TEST_F(Svchost, ListingsFollowTheQueryOrderAndEscapeNames) {
    // Two bytes here and four in the next file, so that order by size is the reverse of order by
    // name.
    writeFile(board_.web / "list" / "b.txt", "bb");
    writeFile(board_.web / "list" / "a<&>.txt", "aaaa");
    // Its name sorts last, so finding it first shows that folders are grouped ahead of files.
    std::filesystem::create_directories(board_.web / "list" / "z-folder");
    startHost();
    std::optional<Reply> byName = request(board_.plainPort, false, "/list/");
    ASSERT_TRUE(byName);
    const std::string &page = byName->body;
    EXPECT_NE(page.find("<title>Index of /list/</title>"), std::string::npos) << page;
    // The name is escaped twice over, differently: percent-encoded in the link (< is %3C) and as
    // HTML entities in the visible text (&lt;).
    EXPECT_NE(page.find("href=\"a%3C%26%3E.txt\">a&lt;&amp;&gt;.txt</a>"), std::string::npos)
        << page;
    // Folders first, then names in order; "sd" lists the largest file first.
    EXPECT_LT(page.find("z-folder/"), page.find("a%3C"));
    EXPECT_LT(page.find("a%3C"), page.find("b.txt"));
    // Ascending size puts b.txt (2 bytes) before a<&>.txt (4 bytes), which the name order would
    // not.
    std::optional<Reply> bySize = request(board_.plainPort, false, "/list/?sa");
    ASSERT_TRUE(bySize);
    EXPECT_LT(bySize->body.find("b.txt"), bySize->body.find("a%3C"));
    // Without the closing slash the folder is not listed but redirected.
    std::optional<Reply> redirect = request(board_.plainPort, false, "/list");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 301);
}

TEST_F(Svchost, AMissingCertificateKeepsEvenAPlainOnlyServerFromStarting) {
    // 70000 is above 65535, the highest port number. It is written as dword:00011170, after the
    // default line of the same name.
    board_.writeRegistry({textLine("CertPath", "windows\\tolvigui\\missing.pem"),
                          dwordLine("ServerSecurePort", 70000)});  // left out: plain only
    ASSERT_TRUE(host_.start({}, board_.folder.path));
    // The started banner follows the failure.
    for (int i = 0; i < 500 && host_.errorText().find("started!!!") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string log = host_.errorText();
    EXPECT_EQ(countOf(log, "TOLVI web server not started: "), 1) << log;
    // The registry value has backslashes; the log must show the path with forward slashes.
    EXPECT_NE(log.find("windows/tolvigui/missing.pem"), std::string::npos) << log;
    EXPECT_LT(log.find("not started"), log.find("TOLVI Service started!!!")) << log;
    // The plain port needs no certificate, yet it must stay closed too.
    EXPECT_FALSE(portAccepts(board_.plainPort));
    EXPECT_FALSE(host_.waitExit(0));  // the service stays on without a web server
    EXPECT_EQ(host_.stop(), 0);
}

TEST_F(Svchost, APortInUseIsSaidOnceAndNoPortIsServed) {
    // Holds the secure port for the whole test. Close-on-exec keeps the host from inheriting the
    // socket.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the bind below succeed even if old connections on the port are still in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(board_.tlsPort));
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // On Linux two sockets with SO_REUSEADDR may bind the same port while neither listens, so only
    // listening makes the port surely taken.
    ASSERT_EQ(::listen(taken, 1), 0);

    ASSERT_TRUE(host_.start({}, board_.folder.path));
    for (int i = 0; i < 500 && host_.errorText().find("started!!!") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string log = host_.errorText();
    EXPECT_EQ(countOf(log, "TOLVI web server not started: "), 1) << log;
    // The message must name the port, so the user can tell which of the two is taken.
    EXPECT_NE(log.find(std::to_string(board_.tlsPort)), std::string::npos) << log;
    EXPECT_NE(log.find("in use"), std::string::npos) << log;
    // The plain port was free, yet it must not be served alone.
    EXPECT_FALSE(portAccepts(board_.plainPort));
    EXPECT_EQ(host_.stop(), 0);
    ::close(taken);
}

TEST_F(Svchost, AMissingPageFolderIsSaidAndCallsAreStillServed) {
    board_.writeRegistry({textLine("WebUIPath", "windows\\missing")});
    // Both ports still open: unlike a missing certificate, a missing page folder does not stop the
    // web server.
    startHost();
    EXPECT_NE(host_.errorText().find("windows/missing does not exist"), std::string::npos)
        << host_.errorText();
    std::optional<Reply> preflight =
        request(board_.plainPort, false, "/ws/tolvipost", "", "OPTIONS");
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 200);
    std::optional<Reply> page = request(board_.plainPort, false, "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 404);
}

TEST_F(Svchost, RegistryFileAndRootFromTheCommandLine) {
    // Started elsewhere: --registry is taken from there, and the web server's
    // folder, from the root.
    TempFolder elsewhere;
    // Moved and renamed, so the host cannot pick up tolvi.reg from the root. Both folders lie
    // under the same temporary directory, as rename works only within one file system.
    std::filesystem::rename(board_.folder.path / "tolvi.reg", elsewhere.path / "board.reg");
    ASSERT_TRUE(host_.start({"--root", board_.folder.path.string(), "--registry", "board.reg"},
                            elsewhere.path));
    ASSERT_TRUE(waitForPort(board_.plainPort)) << host_.errorText();
    std::optional<Reply> reply = request(board_.plainPort, false, "/style.css");
    ASSERT_TRUE(reply);
    // `elsewhere` holds no pages, so this body can only come from the root's folder.
    EXPECT_EQ(reply->body, "body {}");
    EXPECT_EQ(host_.stop(), 0);
}

TEST_F(Svchost, SaysWhyWhenTheLibraryCannotStart) {
    // Lies in the folder the host is started in, so the relative name in TOLVI_SIM_BOARD finds it.
    writeFile(board_.folder.path / "board.json",
              R"({"inject": {"TolviLibInitialize": {"status": 3}}})");
    ASSERT_TRUE(host_.start({}, board_.folder.path, {"TOLVI_SIM_BOARD=board.json"}));
    // Here the process must end by itself with a failure status, whereas a web server that cannot
    // start leaves it running.
    const std::optional<int> status = host_.waitExit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(host_.errorText().find("not on"), std::string::npos) << host_.errorText();
    EXPECT_FALSE(portAccepts(board_.plainPort));
}

TEST(SvchostArguments, HelpAndBadArguments) {
    TempFolder cwd;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char *says;
    };
    // An empty `says` matches whatever the log holds. Neither "a" nor "b" exists, so "given twice"
    // also shows that the repetition is reported ahead of the missing folder.
    const Case cases[] = {
        {{"--help"}, 0, ""},
        {{"--port", "80"}, 2, "unknown argument '--port'"},
        {{"--root"}, 2, "--root needs a value"},
        {{"--registry="}, 2, "needs a non-empty value"},
        {{"--root", "a", "--root", "b"}, 2, "given twice"},
        {{"--root", (cwd.path / "missing").string()}, 2, "cannot enter the root"},
    };
    for (const Case &c : cases) {
        HostProcess host;
        ASSERT_TRUE(host.start(c.arguments, cwd.path));
        // A host still running after the default time gives none, which equals no status. 2 also
        // differs from the 126 and 127 of a failed launch.
        EXPECT_EQ(host.waitExit(), c.status) << c.arguments[0];
        const std::string log = host.errorText();
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        // The usage text must go to stderr for a bad argument. For --help it is not checked, and
        // the child's stdout is discarded anyway.
        if (c.status == 2) {
            EXPECT_NE(log.find("usage: tolvi-svchost"), std::string::npos) << log;
        }
    }
}

}  // namespace
}  // namespace tolvi::test
