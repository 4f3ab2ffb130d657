// ftps:// downloads: explicit FTP over TLS against the real pyftpdlib TLS server (which refuses a
// data connection that does not resume the control connection's TLS session), and servers that
// refuse or break TLS. Certificates come from a private authority made at test time.
#include "downloader/window/frmDownload.h"
#include "downloader/engine/DownloadFormat.h"
#include "downloader/main/DownloadWindows.h"

#include "common/net/TlsTrust.h"
#include "downloader/settings/DownloadSettings.h"
#include "tests/support/DownloadJobTest.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TestAuthority.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

using namespace harbel;
using harbel::test::PyFtpServer;
using harbel::test::ScriptedFtpServer;
using harbel::test::TestAuthority;
using harbel::test::randomBytes;
using harbel::test::readFile;
using harbel::test::waitUntil;
using harbel::test::writeFile;

namespace {

class FtpsDownload : public test::DownloadJobTest {
protected:
    void SetUp() override
    {
        DownloadJobTest::SetUp();
        root = test::testFolder() + "/ftproot";
        QDir().mkpath(root);
        authority = std::make_unique<TestAuthority>(test::testFolder() + "/ca");
        ASSERT_TRUE(authority->create()) << authority->why().toStdString();
    }
    void TearDown() override
    {
        tls::clearAddedAuthorities();
        DownloadJobTest::TearDown();
    }

    void trustAuthority()
    {
        QString why;
        ASSERT_TRUE(tls::addTrustedAuthorities(authority->certificateFile(), &why)) << why.toStdString();
    }
    void startPy(PyFtpServer::Options options = {}, const QStringList& hosts = {"127.0.0.1"})
    {
        const TestAuthority::Issued issued = authority->issue("server", hosts);
        ASSERT_FALSE(issued.certificate.isEmpty()) << authority->why().toStdString();
        options.tlsCertificate = issued.certificate;
        options.tlsKey = issued.key;
        options.nameSize = true;  // "150 ... (N bytes)", as vsftpd and ProFTPD say it
        py = std::make_unique<PyFtpServer>(root, options);
        ASSERT_TRUE(py->start()) << py->error().toStdString();
    }
    static QString url(quint16 port, const QString& name)
    {
        return QStringLiteral("ftps://tess:secret@127.0.0.1:%1/%2").arg(port).arg(name);
    }

    frmDownload* start(const QString& address, const QString& target)
    {
        SettingsStore::instance().FileExistsAction = 0;
        stuck = false;
        frmDownload* job = windows.DownloadNow(address, target, -1);
        if (job)
            QObject::connect(job, &frmDownload::needsUser, [this] { stuck = true; });
        return job;
    }
    bool finish(frmDownload* job)
    {
        waitUntil([&] { return job->isCompleted() || stuck; }, 20000);
        EXPECT_TRUE(job->isCompleted()) << job->lblStatus.Caption().toStdString() << "\n"
                                        << job->strServerLog().toStdString();
        return job->isCompleted();
    }
    // The job stops with a status and waits for the user; nothing was fetched.
    QString stopped(frmDownload* job)
    {
        EXPECT_TRUE(waitUntil([&] { return stuck; }, 15000)) << job->lblStatus.Caption().toStdString();
        EXPECT_FALSE(job->isCompleted());
        const QString status = job->lblStatus.Caption();
        if (job->lstItem) {
            EXPECT_EQ(job->lstItem->cell(DownloadRow::Status), status);
        }
        job->Unload();
        return status;
    }

    DownloadWindows windows;
    QString root;
    std::unique_ptr<TestAuthority> authority;
    std::unique_ptr<PyFtpServer> py;
    bool stuck = false;
};

}  // namespace

TEST_F(FtpsDownload, FilesArriveByteForByteOverTlsInBothModes)
{
    trustAuthority();
    startPy();
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
    writeFile(root + "/file.bin", content);
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive);
        SettingsStore::instance().record.UsePASV = passive;
        const QString target = folder + (passive ? "/passive.bin" : "/active.bin");
        frmDownload* job = start(url(py->port(), "file.bin"), target);
        ASSERT_TRUE(job);
        ASSERT_TRUE(finish(job));
        EXPECT_TRUE(readFile(target) == content);
        EXPECT_EQ(job->lblFileSize.Caption(), FormatBytes(double(content.size())));
        // Encrypted before the login; the data connection protected and resuming the session
        // (the server refuses any other with 522).
        const QString log = job->strServerLog();
        EXPECT_LT(log.indexOf("234 AUTH TLS successful."), log.indexOf("331 "));
        EXPECT_TRUE(log.contains("200 Protection set to Private")) << log.toStdString();
        EXPECT_FALSE(log.contains("522"));
    }
}

TEST_F(FtpsDownload, DataCutShortWithoutACloseNotificationIsContinuedNotTakenForDone)
{
    trustAuthority();
    PyFtpServer::Options options;
    options.tlsCutData = 300000;  // the first transfer ends there, and the server still says 226
    startPy(options);
    const QByteArray content = randomBytes(1024 * 1024);
    writeFile(root + "/cut.bin", content);
    SettingsStore::instance().record.UsePASV = true;
    frmDownload* job = start(url(py->port(), "cut.bin"), folder + "/cut.bin");
    ASSERT_TRUE(finish(job));
    EXPECT_TRUE(readFile(folder + "/cut.bin") == content);
    // The short transfer was seen as short: a second login went on from what had been written.
    const QString log = job->strServerLog();
    EXPECT_EQ(log.count("234 AUTH TLS successful."), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("350 Restarting at position %1").arg(300000 - 4096))) << log.toStdString();
}

TEST_F(FtpsDownload, TlsFaultsStopTheJobWithAStatusThatNamesThemAndNothingGoesInClearText)
{
    SettingsStore::instance().record.UsePASV = true;
    // Servers without TLS.
    for (const QByteArray code : {"500", "502", "504", "530"}) {
        SCOPED_TRACE(code.toStdString());
        ScriptedFtpServer plain;
        ASSERT_TRUE(plain.listen());
        plain.on("AUTH", {code + " Not here\r\n"});
        frmDownload* job = start(url(plain.port(), "a.bin"), folder + "/a.bin");
        EXPECT_EQ(stopped(job), "Failed: The FTP server refused FTP over TLS (AUTH TLS), so nothing was sent in clear text: " + code + " Not here");
        EXPECT_EQ(plain.received(), QStringList{"AUTH TLS"});
    }
    // 234, then text that is no TLS: in the same read, or a moment later.
    for (const bool sameRead : {true, false}) {
        SCOPED_TRACE(sameRead);
        ScriptedFtpServer liar;
        ASSERT_TRUE(liar.listen());
        liar.on("AUTH", sameRead ? ScriptedFtpServer::Fragments{"234 Go ahead\r\n200 not TLS\r\n"}
                                 : ScriptedFtpServer::Fragments{"234 Go ahead\r\n", "200 not TLS\r\n"});
        frmDownload* job = start(url(liar.port(), "a.bin"), folder + "/a.bin");
        const QString status = stopped(job);
        if (sameRead)
            EXPECT_EQ(status, "Failed: The FTP server did not start TLS after agreeing to it (AUTH TLS).");
        else
            EXPECT_TRUE(status.startsWith("Failed: The TLS handshake with the FTP server failed: ")) << status.toStdString();
        EXPECT_EQ(liar.received(), QStringList{"AUTH TLS"});
    }
    // Certificates the shared policy refuses: no question, the reason is the status.
    startPy({}, {"otherhost.example"});
    writeFile(root + "/a.bin", "abc");
    frmDownload* job = start(url(py->port(), "a.bin"), folder + "/a.bin");
    EXPECT_EQ(stopped(job), "Failed: The server's certificate was refused: the certificate is for another host (otherhost.example); the certificate is not trusted");
    trustAuthority();
    job = start(url(py->port(), "a.bin"), folder + "/a.bin");
    EXPECT_EQ(stopped(job), "Failed: The server's certificate was refused: the certificate is for another host (otherhost.example)");
    EXPECT_FALSE(job->strServerLog().contains("331"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/a.bin"));
}
