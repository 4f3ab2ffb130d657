// Every shape of address a user meets, from the address to the file on disk: nginx and pyftpdlib,
// and a scripted server for what nginx does not do (a name in Content-Disposition, a login asked
// for with 401, a redirection to a signed address or to another server, a page that links to the
// file by FTP). Then the window's flow, which learns a name before it decides where it goes.
#include "downloader/intake/UrlParsing.h"
#include "downloader/main/DownloadWindows.h"
#include "downloader/main/frmMain.h"

#include "common/platform/Clipboard.h"
#include "tests/support/DownloadJobTest.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QTcpSocket>

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

using namespace harbel;
using harbel::test::readFile;
using harbel::test::writeFile;
using Request = harbel::test::ScriptedHttpServer::Request;

namespace {

QByteArray md5(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// The request answers the Digest challenge below for anna with the password d1gest.
bool digestAnswered(const Request& r, const QByteArray& target)
{
    const QByteArray line = r.text.mid(r.text.indexOf("Authorization: Digest "));
    const auto param = [&](const char* name) {
        const auto m = QRegularExpression(QStringLiteral("[ ,]%1=\"?([^\",\\r]*)").arg(QLatin1String(name)))
                           .match(QString::fromLatin1(line.left(line.indexOf('\r'))));
        return m.captured(1).toLatin1();
    };
    const QByteArray ha1 = md5("anna:shapes:d1gest"), ha2 = md5("GET:" + target);
    return param("uri") == target && param("opaque") == "0paque"
           && param("response") == md5(ha1 + ":n0nce:" + param("nc") + ':' + param("cnonce") + ":auth:" + ha2);
}

// Answers a request of a scripted server with reply and closes the connection.
bool send(QTcpSocket& s, const QByteArray& reply)
{
    s.write(reply);
    s.disconnectFromHost();
    return true;
}

class AddressShapes : public test::DownloadRunTest {
protected:
    void SetUp() override
    {
        DownloadRunTest::SetUp();
        Clipboard::setInstance(&clipboard);
    }
    void TearDown() override
    {
        Clipboard::setInstance(nullptr);
        DownloadRunTest::TearDown();
    }

    MemoryClipboard clipboard;
};

}  // namespace

TEST_F(AddressShapes, EveryShapeIsFetchedAndSavedUnderItsName)
{
    test::NginxServer nginx(test::testFolder() + "/nginx");
    nginx.setIpv6(true);
    ASSERT_TRUE(nginx.start()) << nginx.why().toStdString();
    const QByteArray bytes = test::randomBytes(20000);
    for (const char* name : {"s24.bin", "README", "frag.bin", "v6.bin"})
        writeFile(nginx.root() + "/" + name, bytes);
    const QString ftpRoot = test::testFolder() + "/ftp";
    writeFile(ftpRoot + "/pub/my file.bin", bytes);
    writeFile(ftpRoot + "/pub/v6.bin", bytes);
    test::PyFtpServer::Options login;
    login.password = "p@ss";
    test::PyFtpServer ftp(ftpRoot, login);
    login.host = "::1";
    test::PyFtpServer ftp6(ftpRoot, login);
    ASSERT_TRUE(ftp.start() && ftp6.start()) << ftp.error().toStdString() << ftp6.error().toStdString();

    test::ScriptedHttpServer web, other;
    web.content = test::randomBytes(9000);
    const QByteArray challenge = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nWWW-Authenticate: Basic realm=\"shapes\"\r\n";
    web.handler = [&](const Request& r, QTcpSocket& s) {
        const QByteArray target = r.text.split(' ').value(1);
        QByteArray head;
        if (target == "/get.php?id=7")
            head = "Content-Disposition: attachment; filename*=UTF-8''na%C3%AFve%20r%C3%A9sum%C3%A9.txt; filename=\"x.txt\"\r\n";
        else if (target == "/download?id=8")
            head = "Content-Disposition: attachment; filename=\"report 2024.txt\"\r\n";
        else if (target == "/latest/s24.bin")
            return send(s, "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: "
                               + nginx.url("s24.bin?X-Amz-Signature=ab%2Fc&X-Amz-Expires=300").toUtf8() + "\r\n\r\n");
        else if (target == "/page/my%20file.bin")  // a page of unknown length with a link to the file
            return send(s, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<embed src='ftp://tess:p%40ss@127.0.0.1:"
                               + QByteArray::number(ftp.port()) + "/pub/my%20file.bin'>");
        else if (target == "/away/x.bin")
            return send(s, "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + other.url("x.bin").toUtf8() + "\r\n\r\n");
        else if (target == "/basic/b.bin" && !r.text.contains("Authorization: Basic " + QByteArray("anna:s3cr@t").toBase64()))
            return send(s, challenge + "\r\n");
        else if (target == "/digest/d.bin" && !digestAnswered(r, target))
            return send(s, challenge + "WWW-Authenticate: Digest realm=\"shapes\", qop=\"auth\", nonce=\"n0nce\", "
                                       "opaque=\"0paque\", algorithm=MD5\r\n\r\n");
        const QByteArray reply = web.defaultReply(r);
        return send(s, reply.left(reply.indexOf("\r\n\r\n") + 2) + head + reply.mid(reply.indexOf("\r\n\r\n") + 2));
    };
    other.handler = [&](const Request&, QTcpSocket& s) { return send(s, challenge + "\r\n"); };

    const QString webHost = QStringLiteral("127.0.0.1:%1").arg(web.port());
    struct Row {
        QString url;
        QString name;  // empty: the download must fail
        QByteArray bytes;
    };
    const QList<Row> rows = {
        {nginx.url("s24.bin?token=abc"), "s24.bin", bytes},
        {web.url("get.php?id=7"), QString::fromUtf8("na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.txt"), web.content},
        {web.url("download?id=8"), "report 2024.txt", web.content},
        {web.url("latest/s24.bin"), "s24.bin", bytes},
        {nginx.url("README"), "README", bytes},
        {nginx.url("frag.bin#part-2"), "frag.bin", bytes},
        {"http://anna:s3cr%40t@" + webHost + "/basic/b.bin", "b.bin", web.content},
        {"http://anna:d1gest@" + webHost + "/digest/d.bin", "d.bin", web.content},
        {"http://anna:s3cr%40t@" + webHost + "/away/x.bin", {}, {}},
        {QStringLiteral("http://[::1]:%1/v6.bin").arg(nginx.port()), "v6.bin", bytes},
        {QStringLiteral("ftp://tess:p%40ss@127.0.0.1:%1/pub/my%20file.bin").arg(ftp.port()), "my file.bin", bytes},
        {QStringLiteral("ftp://tess:p%40ss@[::1]:%1/pub/v6.bin").arg(ftp6.port()), "v6.bin", bytes},
        {web.url("page/my%20file.bin"), "my file.bin", bytes},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.url.toStdString());
        // Each into a folder of its own, as the command line names files: the address's name
        // until the server gives one.
        const QString dir = folder + "/" + QString::number(i);
        QDir().mkpath(dir);
        stuck = false;
        frmDownload* job = windows.DownloadNow(row.url, dir + "/" + fileNameOfAddress(row.url), -1,
                                               [dir](const QString& name) { return dir + "/" + name; });
        ASSERT_NE(job, nullptr);
        QObject::connect(job, &frmDownload::needsUser, [this] { stuck = true; });
        const bool done = finish(job);
        for (const QString& shown : {job->txtURL.Text(), job->lstItem ? job->lstItem->cell(DownloadRow::URL) : QString()})
            EXPECT_FALSE(shown.contains("s3cr") || shown.contains("d1gest") || shown.contains("p%40ss")) << shown.toStdString();
        if (row.name.isEmpty()) {
            EXPECT_FALSE(done);
            EXPECT_EQ(job->lblStatus.Caption(), "Failed: HTTP 401.x-You are not authorized to view this page");
            EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
            continue;
        }
        ASSERT_TRUE(done) << job->lblStatus.Caption().toStdString();
        EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{row.name});
        EXPECT_EQ(readFile(dir + "/" + row.name), row.bytes);
    }
    // The login went to its own server only; every request named the port beside the host.
    ASSERT_FALSE(other.requests().isEmpty());
    for (const Request& r : other.requests())
        EXPECT_FALSE(r.text.contains("Authorization")) << r.text.toStdString();
    for (const Request& r : web.requests())
        EXPECT_TRUE(r.text.contains("\r\nHost: " + webHost.toUtf8() + "\r\n")) << r.text.toStdString();
}

TEST_F(AddressShapes, AnAddressWithoutATypeIsNamedByTheServerBeforeThePromptTheRulesAndTheFilter)
{
    test::ScriptedHttpServer server;
    server.content = test::randomBytes(3000);
    frmMain form;
    form.Form_Load();
    SettingsStore& s = SettingsStore::instance();
    s.LastSavePath = folder + "/last.bin";
    s.record.MonitorTypes = ".BIN; .ZIP;";
    server.handler = [&server](const Request& r, QTcpSocket& socket) {
        const QByteArray name = r.text.startsWith("GET /get?id=2 ") ? "notes.txt" : "report.bin";
        const QByteArray reply = server.defaultReply(r);
        const qsizetype end = reply.indexOf("\r\n\r\n") + 2;
        return send(socket, reply.left(end) + "Content-Disposition: attachment; filename=\"" + name + "\"\r\n" + reply.mid(end));
    };
    // The first address opens the prompt, which proposes the server's name.
    prompts.answerText(std::nullopt);
    form.URLForm.DownLoadURL(server.url("get?id=1"));
    ASSERT_TRUE(test::waitUntil([&] { return !prompts.records().isEmpty(); }));
    EXPECT_EQ(prompts.last().initial, folder + "/report.bin");

    // Started at once by file type: the folder of the type of the server's name.
    s.record.DownloadNowOption = true;
    s.record.DownloadPromptOption = false;
    s.record.SaveFileType = true;
    s.fileTypes = {{"zip", folder + "/zips"}, {"bin", folder + "/bins"}, {"txt", folder}};
    QDir().mkpath(folder + "/bins");
    form.URLForm.DownLoadURL(server.url("get?id=1"));
    ASSERT_TRUE(test::waitUntil([&] { return form.lstComplete.count() == 1; }));
    EXPECT_EQ(readFile(folder + "/bins/report.bin"), server.content);

    // A type that is not wanted is blocked, as an address that shows it is.
    form.URLForm.DownLoadURL(server.url("get?id=2"));
    ASSERT_TRUE(test::waitUntil([&] { return form.lstMain.count() == 1; }));
    EXPECT_EQ(form.lstMain.at(0)->cell(DownloadRow::Filename), "You block this extension");
}
