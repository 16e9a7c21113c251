// The page's compressed copies through a running service: a client that
// accepts gzip gets "<file>.gz" with "Content-Encoding: gzip", every other
// client the file itself, and the hidden files stay hidden under their
// compressed names too.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "http_client.h"
#include "service_process.h"

namespace tolvi::test {
namespace {

namespace fs = std::filesystem;

// The service does not look inside a copy, so any bytes tell which was sent.
constexpr char kScript[] = "console.log('the page');\n";
constexpr char kScriptCopy[] = "\x1f\x8b compressed script";
constexpr char kIndexCopy[] = "\x1f\x8b compressed index";

void writeFile(const fs::path &file, const std::string &content) {
    std::ofstream(file, std::ios::binary) << content;
}

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
    // A header's value, its name in any case: the web server writes "Etag".
    std::string value(const std::string &name) const {
        std::string lower = head;
        std::string key = "\r\n" + name + ": ";
        for (std::string *text : {&lower, &key}) {
            for (char &ch : *text)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        const std::size_t at = lower.find(key);
        if (at == std::string::npos) return "";
        const std::size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

class CompressedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service_.start()) << service_.failure;
        web_ = service_.root / "webui";
        writeFile(web_ / "app.js", kScript);
        writeFile(web_ / "app.js.gz", kScriptCopy);
        writeFile(web_ / "index.html.gz", kIndexCopy);
    }

    Reply get(const std::string &target, const std::string &headers = "",
              const std::string &method = "GET") {
        HttpConnection conn = connectTo(service_.plainPort, false);
        EXPECT_TRUE(conn.open());
        EXPECT_TRUE(sendAll(conn, method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" +
                                      headers + "Connection: close\r\n\r\n"));
        const std::string raw = readLeftover(conn, 10000).bytes;
        Reply reply;
        const std::size_t end = raw.find("\r\n\r\n");
        if (raw.size() < 12 || end == std::string::npos) return reply;
        reply.status = std::stoi(raw.substr(9, 3));
        reply.head = raw.substr(0, end + 2);
        reply.body = raw.substr(end + 4);
        return reply;
    }

    ServiceProcess service_;
    fs::path web_;
};

TEST_F(CompressedFiles, TheCopyGoesToClientsThatAcceptGzip) {
    struct Case {
        const char *acceptEncoding;
        bool compressed;
    };
    const Case cases[] = {
        {nullptr, false},
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"deflate, GZIP;q=0.5", true},
        {"x-gzip", true},
        {"*", true},
        {"br", false},
        {"identity", false},
        {"gzip;q=0", false},
        {"gzip; q=0.000, deflate", false},
        {"*;q=0", false},
        {"gzip;q=0, *", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.acceptEncoding ? c.acceptEncoding : "(no Accept-Encoding)");
        const std::string header =
            c.acceptEncoding ? std::string("Accept-Encoding: ") + c.acceptEncoding + "\r\n" : "";
        const Reply reply = get("/app.js", header);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, c.compressed ? kScriptCopy : kScript);
        EXPECT_EQ(reply.value("Content-Encoding"), c.compressed ? "gzip" : "");
        EXPECT_NE(reply.value("Content-Type").find("javascript"), std::string::npos) << reply.head;
        if (c.compressed) {
            EXPECT_EQ(reply.value("Vary"), "Accept-Encoding");
        }
    }
}

TEST_F(CompressedFiles, HeadConditionalAndIndexRequests) {
    const std::string gzip = "Accept-Encoding: gzip\r\n";
    const Reply head = get("/app.js", gzip, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.value("Content-Length"), std::to_string(sizeof kScriptCopy - 1));
    EXPECT_EQ(head.value("Content-Encoding"), "gzip");
    EXPECT_EQ(head.body, "");

    // The copy has validators of its own, and "not modified" works with them.
    const std::string etag = get("/app.js", gzip).value("ETag");
    ASSERT_NE(etag, "");
    EXPECT_NE(etag, get("/app.js").value("ETag"));
    EXPECT_EQ(get("/app.js", gzip + "If-None-Match: " + etag + "\r\n").status, 304);

    // The index is sent whole whatever a conditional request says, compressed
    // or not; "/" finds the index's copy too.
    const std::string indexTag = get("/index.html", gzip).value("ETag");
    for (const char *target : {"/", "/index.html"}) {
        SCOPED_TRACE(target);
        const Reply index =
            get(target, gzip + "If-None-Match: " + indexTag +
                            "\r\nIf-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n");
        EXPECT_EQ(index.status, 200);
        EXPECT_EQ(index.body, kIndexCopy);
        EXPECT_EQ(index.value("Content-Encoding"), "gzip");
        EXPECT_NE(index.value("Content-Type").find("text/html"), std::string::npos);
    }
    const Reply plain = get("/", "If-None-Match: " + indexTag + "\r\n");
    EXPECT_EQ(plain.status, 200);
    EXPECT_NE(plain.body.find("TOLVI"), std::string::npos);
}

TEST_F(CompressedFiles, HiddenFilesStayHiddenUnderCompressedNames) {
    const fs::path certificate = service_.root / "cert.pem";
    const fs::path passwordFile = service_.root / "Windows" / "tolvi_psw.hash";
    ASSERT_TRUE(fs::exists(certificate));
    ASSERT_TRUE(fs::exists(passwordFile));
    // Compressed copies beside the hidden files, reached through links.
    writeFile(service_.root / "cert.pem.gz", "secret key, compressed");
    writeFile(passwordFile.string() + ".gz", "digest, compressed");
    fs::create_hard_link(service_.root / "cert.pem.gz", web_ / "key.gz");
    fs::create_symlink(passwordFile.string() + ".gz", web_ / "hash.gz");
    // A page file whose copy is a link to a hidden file, and a hidden file
    // with a copy of its own.
    writeFile(web_ / "leak.js", kScript);
    fs::create_hard_link(certificate, web_ / "leak.js.gz");
    fs::create_hard_link(certificate, web_ / "cert-link.pem");
    writeFile(web_ / "cert-link.pem.gz", "a copy of the key");

    const std::string gzip = "Accept-Encoding: gzip\r\n";
    for (const char *target : {"/key.gz", "/hash.gz", "/leak.js.gz", "/cert-link.pem"}) {
        for (const std::string &header : {std::string(), gzip}) {
            SCOPED_TRACE(std::string(target) + " " + header);
            EXPECT_EQ(get(target, header).status, 404);
        }
    }
    // The web server on its own falls back to "<name>.gz" for a missing name.
    for (const char *target : {"/key", "/hash"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(get(target, gzip).status, 404);
        EXPECT_EQ(get(target, "Accept-Encoding: gzip;q=0\r\n").status, 404);
        EXPECT_EQ(get(target, "", "HEAD").status, 404);
    }
    const Reply leak = get("/leak.js", gzip);
    EXPECT_EQ(leak.status, 200);
    EXPECT_EQ(leak.body, kScript);
    EXPECT_EQ(leak.value("Content-Encoding"), "");

    fs::remove(web_ / "index.html");
    fs::remove(web_ / "index.html.gz");
    const Reply folder = get("/", gzip);
    EXPECT_EQ(folder.status, 200);
    EXPECT_NE(folder.body.find("app.js.gz"), std::string::npos) << folder.body;
    for (const char *name : {"key.gz", "hash.gz", "leak.js.gz", "cert-link.pem\""}) {
        EXPECT_EQ(folder.body.find(name), std::string::npos) << name << " listed:\n" << folder.body;
    }
}

}  // namespace
}  // namespace tolvi::test
