#include "downloader/window/frmDownload.h"
#include "downloader/engine/DownloadFormat.h"
#include "downloader/main/DownloadWindows.h"
#include "downloader/main/frmExist.h"

#include "common/platform/CRegister.h"
#include "common/prompts/ScriptedPrompts.h"
#include "downloader/settings/DownloadSettings.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/DownloadJobTest.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

using namespace harbel;
using harbel::test::PyFtpServer;
using harbel::test::ScriptedFtpServer;
using harbel::test::randomBytes;
using harbel::test::readFile;
using harbel::test::waitUntil;
using harbel::test::writeFile;

namespace {

class FtpDownload : public test::DownloadJobTest {
protected:
    void SetUp() override
    {
        DownloadJobTest::SetUp();
        root = test::testFolder() + "/ftproot";
        QDir().mkpath(root);
    }

    void startPy(PyFtpServer::Options options = {})
    {
        py = std::make_unique<PyFtpServer>(root, options);
        ASSERT_TRUE(py->start()) << py->error().toStdString();
    }
    QString pyUrl(const QString& name) const
    {
        return QStringLiteral("ftp://tess:secret@127.0.0.1:%1/%2").arg(py->port()).arg(name);
    }

    frmDownload* start(const QString& url, const QString& target, qint16 existsAction = 0)
    {
        SettingsStore::instance().FileExistsAction = existsAction;
        stuck = false;
        frmDownload* job = windows.DownloadNow(url, target, -1);
        if (job)
            QObject::connect(job, &frmDownload::needsUser, [this] { stuck = true; });
        return job;
    }
    bool finish(frmDownload* job, int timeoutMs = 20000)
    {
        waitUntil([&] { return job->isCompleted() || stuck; }, timeoutMs);
        EXPECT_TRUE(job->isCompleted()) << job->lblStatus.Caption().toStdString() << "\n"
                                        << job->strServerLog().toStdString();
        return job->isCompleted();
    }
    // The commands of the job's log, one per line, in the order they were answered.
    static QStringList commands(const ScriptedFtpServer& server) { return server.received(); }

    DownloadWindows windows;
    QString root;
    std::unique_ptr<PyFtpServer> py;
    bool stuck = false;
};

}  // namespace

TEST_F(FtpDownload, ActiveAndPassiveFreshDownloadsArriveByteForByte)
{
    startPy();
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
    writeFile(root + "/file.bin", content);
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive);
        SettingsStore::instance().record.UsePASV = passive;
        const QString target = folder + (passive ? "/passive.bin" : "/active.bin");
        frmDownload* job = start(pyUrl("file.bin"), target);
        ASSERT_TRUE(job);
        ASSERT_TRUE(finish(job));
        EXPECT_TRUE(readFile(target) == content);
        EXPECT_EQ(job->lblFileSize.Caption(), windows.lstComplete.at(windows.lstComplete.count() - 1)->cell(DownloadRow::Size));
        if (!passive) {
            EXPECT_GE(job->ftp().dataPort(), 3078);
            EXPECT_LE(job->ftp().dataPort(), 3211);
        }
        EXPECT_TRUE(job->strServerLog().startsWith("220")) << job->strServerLog().toStdString();
    }
}

TEST_F(FtpDownload, ResumedFileGoesOnFromItsLengthLessTheRollback)
{
    startPy();
    const QByteArray content = randomBytes(500000);
    writeFile(root + "/r.bin", content);
    // The partial file holds wrong bytes in its last rollback: they are fetched again.
    QByteArray partial = content.left(100000);
    partial.replace(96000, 4000, QByteArray(4000, 'x'));
    writeFile(folder + "/r.bin", partial);
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive);
        SettingsStore::instance().record.UsePASV = passive;
        writeFile(folder + "/r.bin", passive ? content.left(100000) : partial);
        prompts.answerForm([](Form& f) { static_cast<frmExist&>(f).cmdResume_Click(); });
        frmDownload* job = start(pyUrl("r.bin"), folder + "/r.bin", -1);
        ASSERT_TRUE(finish(job));
        EXPECT_TRUE(readFile(folder + "/r.bin") == content);
        EXPECT_TRUE(job->strServerLog().contains("350 Restarting at position 95904"))
            << job->strServerLog().toStdString();
    }
}

TEST_F(FtpDownload, PausedTransferLogsInAgainAndContinues)
{
    startPy();
    const QByteArray content = randomBytes(20 * 1024 * 1024);
    writeFile(root + "/p.bin", content);
    frmDownload* job = start(pyUrl("p.bin"), folder + "/p.bin");
    ASSERT_TRUE(waitUntil([&] { return job->GetReceivedBytes() > 0 || job->isCompleted(); }, 10000));
    if (!job->isCompleted()) {
        job->cmdPause_Click();
        EXPECT_EQ(job->ftp().step(), FtpRetrieval::Step::Idle);
        job->cmdPause_Click();
    }
    ASSERT_TRUE(finish(job));
    EXPECT_TRUE(readFile(folder + "/p.bin") == content);
}

TEST_F(FtpDownload, MissingFileAndRefusedLoginStopWithTheirMessages)
{
    startPy();
    frmDownload* job = start(pyUrl("none.bin"), folder + "/none.bin");
    ASSERT_TRUE(waitUntil([&] { return stuck; }, 10000));
    EXPECT_EQ(job->lblStatus.Caption(), "Failed: File Not Found");
    EXPECT_EQ(job->cmdStop.Caption(), "&Close");
    EXPECT_FALSE(job->tmrTimeOut.Enabled());
    EXPECT_FALSE(QFileInfo::exists(folder + "/none.bin"));
    job->Unload();

    py.reset();
    PyFtpServer::Options refuse;
    refuse.refuseLogin = true;
    startPy(refuse);
    job = start(pyUrl("none.bin"), folder + "/none.bin");
    ASSERT_TRUE(waitUntil([&] { return stuck; }, 10000));
    EXPECT_EQ(job->lblStatus.Caption(), "Failed: User tess can not log in.");
    ASSERT_TRUE(job->lstItem);
    EXPECT_EQ(job->lstItem->cell(DownloadRow::Status), "Failed: can not log in.");
    // A refused login is not retried by the countdown.
    EXPECT_FALSE(job->tmrTimeOut.Enabled());
}

TEST_F(FtpDownload, PassiveDataGoesToTheControlPeerWhateverTheReplyNames)
{
    PyFtpServer::Options options;
    options.masquerade = "10.255.1.2";
    startPy(options);
    const QByteArray content = randomBytes(70000);
    writeFile(root + "/m.bin", content);
    SettingsStore::instance().record.UsePASV = true;
    frmDownload* job = start(pyUrl("m.bin"), folder + "/m.bin");
    ASSERT_TRUE(finish(job, 10000));
    EXPECT_TRUE(job->strServerLog().contains("10,255,1,2"));
    EXPECT_TRUE(readFile(folder + "/m.bin") == content);
}

TEST_F(FtpDownload, ScriptedDialogueSendsEachCommandOnceInOrder)
{
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    SettingsStore::instance().record.UsePASV = true;
    // A multi-line greeting in pieces; both PASV's TYPE and a stray 200 answer 200, one REST follows.
    server.setGreeting({"220-Welcome\r\n220-", "second line\r\n", "220 ready\r\n"});
    server.on("TYPE", {"200 Type set\r\n200 Again\r\n"});
    server.on("REST", {"350 Restarting at 0\r\n"});
    const QByteArray content = randomBytes(123456);
    server.onData("RETR", content);
    server.on("RETR", {"150 Opening BINARY mode data connection for a.bin (123456 bytes).\r\n"});
    frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/dir/a.bin").arg(server.port()), folder + "/a.bin");
    // The scripted RETR reply replaces the payload's own 150: the data comes over PASV on its own.
    ASSERT_TRUE(waitUntil([&] { return job->ftp().step() == FtpRetrieval::Step::Transfer || stuck; }, 10000));
    EXPECT_EQ(job->lblFileSize.Caption(), FormatBytes(123456));
    const QStringList sent = server.received();
    ASSERT_GE(sent.size(), 6);
    EXPECT_EQ(sent.mid(0, 6), (QStringList{"USER u", "PASS p", "PASV", "TYPE I", "REST 0", "RETR dir/a.bin"}));
    EXPECT_EQ(sent.filter("REST").size(), 1);
}

TEST_F(FtpDownload, SizelessStartOfFileCompletesWhenTheServerConfirms)
{
    // pyftpdlib's 150 names no size: the file is whole when the data has ended and 226 has come.
    startPy();
    const QByteArray content = randomBytes(250001);
    writeFile(root + "/s.bin", content);
    frmDownload* job = start(pyUrl("s.bin"), folder + "/s.bin");
    ASSERT_TRUE(finish(job));
    EXPECT_FALSE(job->strServerLog().contains(" bytes)"));
    EXPECT_TRUE(job->sizeKnown());
    EXPECT_EQ(job->contentLength(), content.size());
    EXPECT_TRUE(readFile(folder + "/s.bin") == content);
}

TEST_F(FtpDownload, ActivePortNamesTheControlAddressAndARandomPort)
{
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    server.on("PORT", {"200 PORT ok\r\n"});
    server.on("TYPE", {"200 TYPE ok\r\n"});
    server.on("REST", {"504 Not supported\r\n"});
    server.setReplaceClient(true);
    frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/b.bin").arg(server.port()), folder + "/b.bin");
    ASSERT_TRUE(waitUntil([&] { return server.received().size() >= 6; }, 10000));
    const QStringList sent = server.received();
    ASSERT_EQ(sent.size(), 6);
    EXPECT_TRUE(QRegularExpression("^PORT 127,0,0,1,12,(\\d+)$").match(sent[2]).hasMatch()) << sent[2].toStdString();
    const int a = sent[2].section(',', -1).toInt();
    EXPECT_GE(a, 6);
    EXPECT_LE(a, 139);
    EXPECT_EQ(sent[3], "TYPE I");
    EXPECT_EQ(sent[4], "REST 0");
    // Restart refused: the file is asked for from its start all the same, and the watchdog watches
    // it with the TimeNoResume period.
    EXPECT_EQ(sent[5], "RETR b.bin");
    EXPECT_EQ(job->lblResume.Caption(), "**RESUME NOT SUPPORTED**");
    EXPECT_TRUE(job->tmrReconnect.Enabled());
    EXPECT_EQ(job->tmrReconnect.Interval(), SettingsStore::instance().record.TimeNoResume);
    // Without data the watchdog pauses the job, and at its next tick resumes it with a new login.
    job->tmrReconnect_Timer();
    EXPECT_EQ(job->cmdPause.Caption(), job->capResume());
    EXPECT_EQ(job->ftp().step(), FtpRetrieval::Step::Idle);
    job->tmrReconnect_Timer();
    EXPECT_EQ(job->cmdPause.Caption(), "&Pause");
    ASSERT_TRUE(waitUntil([&] { return server.received().filter("RETR").size() == 2; }, 10000));
    EXPECT_EQ(server.received().filter("USER").size(), 2);
}

TEST_F(FtpDownload, ServerWithoutRestartSendsTheWholeFileAgain)
{
    // A server that does not know REST (502, 500) or refuses it (504): a resumed file is fetched
    // from its first byte instead of waiting for a restart that never comes.
    const QByteArray refusals[] = {"502 Command not implemented.\r\n", "500 Unknown command.\r\n",
                                   "504 Not supported\r\n"};
    int n = 0;
    for (const QByteArray& refusal : refusals) {
        SCOPED_TRACE(refusal.toStdString());
        ScriptedFtpServer server;
        ASSERT_TRUE(server.listen());
        SettingsStore::instance().record.UsePASV = true;
        server.on("REST", {refusal});
        server.setStartReplyNamesSize(true);
        const QByteArray content = randomBytes(200000);
        server.onData("RETR", content);
        const QString name = QStringLiteral("norest%1.bin").arg(n++);
        // The partial file on disk holds other bytes than the server's file: all are replaced.
        writeFile(folder + "/" + name, QByteArray(150000, 'x'));
        prompts.answerForm([](Form& f) { static_cast<frmExist&>(f).cmdResume_Click(); });
        frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/%2").arg(server.port()).arg(name),
                                 folder + "/" + name, -1);
        ASSERT_TRUE(finish(job));
        EXPECT_EQ(server.received().filter("REST"), QStringList{QStringLiteral("REST %1").arg(150000 - 4096)});
        EXPECT_EQ(job->lblResume.Caption(), "**RESUME NOT SUPPORTED**");
        EXPECT_TRUE(readFile(folder + "/" + name) == content);
    }
}

TEST_F(FtpDownload, CountdownRetriesThenGivesUp)
{
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    server.setReplaceClient(true);
    // The server logs in and then never answers PASV: the countdown runs from 230.
    server.on("PASV", {});
    SettingsStore::instance().record.UsePASV = true;
    SettingsStore::instance().record.Timeout = 1;
    SettingsStore::instance().record.Retry = true;
    SettingsStore::instance().record.Retries = 1;
    frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/c.bin").arg(server.port()), folder + "/c.bin");
    ASSERT_TRUE(waitUntil([&] { return job->ftp().step() == FtpRetrieval::Step::Passive; }, 10000));
    job->tmrTimeOut_Timer();
    EXPECT_EQ(job->lblTimer.Caption(), "Timeout: 0 sec.");
    EXPECT_EQ(job->retries(), 1);
    EXPECT_TRUE(job->tmrTimeOut.Enabled());
    ASSERT_TRUE(waitUntil([&] { return job->ftp().step() == FtpRetrieval::Step::Passive; }, 10000));
    // Retries 1 allows one retry: the next expiry gives up and the job waits for the user.
    job->tmrTimeOut_Timer();
    EXPECT_EQ(job->lblStatus.Caption(), "Failed: Connection has timed out.");
    EXPECT_EQ(job->lstItem->cell(DownloadRow::Percent), "Connection has timed out.");
    EXPECT_EQ(job->retries(), 1);
    EXPECT_FALSE(job->tmrTimeOut.Enabled());
}

TEST_F(FtpDownload, LatePortReplyAfterTheRestartSendsNoSecondRestOrRetr)
{
    // pyftpdlib answers PORT only once its data connection stands, which can be after TYPE I and
    // REST have been answered: a second REST and RETR would write the file twice, shifted.
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    SettingsStore::instance().record.UsePASV = true;
    server.on("TYPE", {"200 Type set to: Binary.\r\n"});
    server.on("REST", {"350 Restarting at position 0.\r\n", "200 Active data connection established.\r\n"});
    server.on("RETR", {"150 Opening data connection (10 bytes).\r\n"});
    frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/late.bin").arg(server.port()), folder + "/late.bin");
    ASSERT_TRUE(waitUntil([&] { return job->strServerLog().contains("Active data connection"); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return server.received().size() >= 6; }, 10000));
    test::runFor(100);
    EXPECT_EQ(server.received().filter("REST").size(), 1);
    EXPECT_EQ(server.received().filter("RETR").size(), 1);
}

TEST_F(FtpDownload, AbortedOrShortTransferContinuesWithANewLogin)
{
    // 426 and 451 abort the transfer; a 226 that comes before the announced size has arrived is
    // short all the same. Each time a new login restarts at the bytes written, less the rollback.
    const QByteArray replies[] = {"426 Connection closed; transfer aborted.\r\n",
                                  "451 Requested action aborted: local error.\r\n", "226 Transfer complete\r\n"};
    int n = 0;
    for (const QByteArray& reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        ScriptedFtpServer server;
        ASSERT_TRUE(server.listen());
        server.setReplaceClient(true);
        server.setStartReplyNamesSize(true);
        SettingsStore::instance().record.UsePASV = true;
        const QByteArray content = randomBytes(300000);
        server.onData("RETR", content);
        server.cutData("RETR", 100000, reply);
        const QString name = QStringLiteral("cut%1.bin").arg(n++);
        frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/%2").arg(server.port()).arg(name),
                                 folder + "/" + name);
        ASSERT_TRUE(finish(job));
        EXPECT_TRUE(readFile(folder + "/" + name) == content);
        const QStringList rest = server.received().filter("REST");
        EXPECT_EQ(rest, (QStringList{"REST 0", QStringLiteral("REST %1").arg(100000 - 4096)}));
        EXPECT_EQ(server.received().filter("USER").size(), 2);
    }
}

TEST_F(FtpDownload, ServerThatKeepsFailingTheTransferIsGivenUpWithItsReply)
{
    // Each failure logs in again; five logins in a row that bring no new byte end the job with the
    // server's last reply, whatever ended them: a 226 that comes short (every transfer bringing only
    // the rollback's bytes again), 426 or 451 with no data or after some, or the server dropping
    // the whole session (no reply).
    const QByteArray aborted = "426 Connection closed; transfer aborted.\r\n";
    const QByteArray failed = "451 Requested action aborted: local error.\r\n";
    const struct {
        qint64 first, later;  // the bytes of the first transfer and of every later one
        QByteArray reply;
    } cases[] = {{4096, 4096, "226 Transfer complete\r\n"}, {0, 0, aborted}, {0, 0, failed},
                 {25000, 0, aborted}, {25000, 0, failed}, {25000, 0, ""}};
    SettingsStore::instance().record.UsePASV = true;
    const QByteArray content = randomBytes(50000);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        ScriptedFtpServer server;
        ASSERT_TRUE(server.listen());
        server.setReplaceClient(true);
        server.setStartReplyNamesSize(true);
        server.onData("RETR", content);
        server.cutData("RETR", c.first, c.reply);
        server.cutData("RETR", c.later, c.reply, 100);
        const QString name = QStringLiteral("short%1.bin").arg(n++);
        frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/%2").arg(server.port()).arg(name), folder + "/" + name);
        ASSERT_TRUE(waitUntil([&] { return stuck; }, 20000));
        EXPECT_FALSE(job->isCompleted());
        const QString said = c.reply.isEmpty() ? "The FTP server closed the connection." : QString(c.reply).trimmed();
        EXPECT_EQ(job->lblStatus.Caption(), "Failed: The server keeps closing the connection without sending the file: " + said);
        EXPECT_EQ(server.received().filter("USER").size(), 6);
        // What arrived stays on disk.
        EXPECT_TRUE(readFile(folder + "/" + name) == content.left(c.first));
    }
}

TEST_F(FtpDownload, StartOfFileNamingTheWrongSizeEndsWhereTheDataEnds)
{
    // A 150 reply naming too few bytes (a stale size, or after a restart only the part still to
    // come, which can be larger than the part kept) must not cut the file short: the data
    // connection's end and the 226 decide.
    SettingsStore::instance().record.UsePASV = true;
    const QByteArray content = randomBytes(300000);
    struct Case {
        const char* name;
        qint64 kept;  // bytes of the file on disk before the job, 0 for a fresh download
        std::function<qint64(qint64, qint64)> size;
    };
    const Case cases[] = {
        {"stale.bin", 0, [](qint64, qint64 whole) { return whole - 5000; }},
        {"remainder.bin", 100000, [](qint64 rest, qint64 whole) { return whole - rest; }},
        {"half.bin", 150000 + 4096, [](qint64 rest, qint64 whole) { return whole - rest; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server;
        ASSERT_TRUE(server.listen());
        server.onData("RETR", content);
        server.startReplySize = c.size;
        const QString target = folder + "/" + c.name;
        if (c.kept > 0) {
            writeFile(target, content.left(c.kept));
            prompts.answerForm([](Form& f) { static_cast<frmExist&>(f).cmdResume_Click(); });
        }
        frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/%2").arg(server.port()).arg(c.name), target,
                                 c.kept > 0 ? -1 : 0);
        ASSERT_TRUE(finish(job));
        EXPECT_TRUE(readFile(target) == content);
        EXPECT_EQ(job->contentLength(), content.size());
        EXPECT_EQ(server.received().filter("RETR").size(), 1);
    }
}

TEST_F(FtpDownload, NamedSizeInButNoEndCompletesAtTheWatchdog)
{
    // Every named byte is in, but the server neither closes the data connection nor confirms: more
    // could still come, so the job waits, and takes the file as it is once a quiet watchdog period
    // has passed.
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    server.setStartReplyNamesSize(true);
    server.holdData = true;
    SettingsStore::instance().record.UsePASV = true;
    const QByteArray content = randomBytes(40000);
    server.onData("RETR", content);
    frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/held.bin").arg(server.port()), folder + "/held.bin");
    ASSERT_TRUE(waitUntil([&] { return job->GetReceivedBytes() == content.size(); }, 10000));
    job->tmrUpdate_Timer();
    EXPECT_FALSE(job->isCompleted());
    job->tmrReconnect_Timer();
    EXPECT_TRUE(job->isCompleted());
    EXPECT_TRUE(readFile(folder + "/held.bin") == content);
}

TEST_F(FtpDownload, WatchdogLogsInAgainWhenTheDataNeverComes)
{
    // The server opens the file and then sends nothing, not even a data connection: the countdown
    // has ended with the 150, so the watchdog pauses the job and a new login continues it.
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    server.setReplaceClient(true);
    server.on("RETR", {"150 Opening data connection (10 bytes).\r\n"});
    SettingsStore::instance().record.UsePASV = true;
    frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/silent.bin").arg(server.port()), folder + "/silent.bin");
    ASSERT_TRUE(waitUntil([&] { return job->ftp().step() == FtpRetrieval::Step::Transfer; }, 10000));
    EXPECT_FALSE(job->tmrTimeOut.isEnabled());
    EXPECT_TRUE(job->tmrReconnect.isEnabled());
    EXPECT_EQ(job->tmrReconnect.Interval(), SettingsStore::instance().record.TimeResume);
    job->tmrReconnect_Timer();  // nothing arrived: paused
    EXPECT_EQ(job->cmdPause.Caption(), "&Resume");
    job->tmrReconnect_Timer();  // still nothing: logs in again
    EXPECT_EQ(job->cmdPause.Caption(), "&Pause");
    ASSERT_TRUE(waitUntil([&] { return server.received().filter("RETR").size() == 2; }, 10000));
    EXPECT_EQ(server.received().filter("USER").size(), 2);
    EXPECT_FALSE(job->isCompleted());
}

TEST_F(FtpDownload, RedirectionToAnFtpAddressStartsAnFtpJob)
{
    // The address a web server redirects to may be an FTP one: it is fetched by FTP, not probed
    // with an HTTP request the FTP server cannot answer.
    ScriptedFtpServer ftp;
    ASSERT_TRUE(ftp.listen());
    ftp.setStartReplyNamesSize(true);
    const QByteArray content = randomBytes(20000);
    ftp.onData("RETR", content);
    SettingsStore::instance().record.UsePASV = true;
    test::ScriptedHttpServer web;
    web.script("HTTP/1.1 302 Found\r\nLocation: ftp://u:p@127.0.0.1:" + QByteArray::number(ftp.port())
               + "/pub/moved.bin\r\nContent-Length: 0\r\n\r\n");
    frmDownload* job = start(web.url("moved.bin"), folder + "/moved.bin");
    ASSERT_TRUE(finish(job));
    EXPECT_TRUE(readFile(folder + "/moved.bin") == content);
    EXPECT_EQ(ftp.received().filter("RETR"), QStringList{"RETR pub/moved.bin"});
    EXPECT_EQ(web.requests().size(), 1);
}

TEST_F(FtpDownload, RepeatedStartOfFileDoesNotMoveTheWritePositionBack)
{
    // A second 150 during one transfer used to set the position back to where the transfer began,
    // so that the data still to come overwrote the start of the file.
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    server.setStartReplyNamesSize(true);
    SettingsStore::instance().record.UsePASV = true;
    const QByteArray content = randomBytes(300000);
    server.onData("RETR", content);
    server.cutData("RETR", 100000, "150 Opening data connection again.\r\n");
    frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/twice.bin").arg(server.port()), folder + "/twice.bin");
    ASSERT_TRUE(waitUntil([&] { return job->strServerLog().contains("again"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return job->GetReceivedBytes() == 100000; }, 2000)) << job->GetReceivedBytes();
    EXPECT_EQ(job->contentLength(), content.size());
    EXPECT_TRUE(readFile(folder + "/twice.bin") == content.left(100000));
    EXPECT_FALSE(job->isCompleted());
}

TEST_F(FtpDownload, PassiveReplyWithoutParenthesesIsUnderstood)
{
    SettingsStore::instance().record.UsePASV = true;
    const QByteArray content = randomBytes(30000);
    const QList<QPair<QByteArray, QByteArray>> frames = {{"227 Entering Passive Mode ", "."}, {"227 =", ""},
                                                         {"227 Entering Passive Mode (", ")."}};
    int n = 0;
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.first.toStdString());
        ScriptedFtpServer server;
        ASSERT_TRUE(server.listen());
        server.setPassiveFrame(frame.first, frame.second);
        server.onData("RETR", content);
        const QString name = QStringLiteral("p%1.bin").arg(n++);
        frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/%2").arg(server.port()).arg(name), folder + "/" + name);
        ASSERT_TRUE(finish(job));
        EXPECT_TRUE(readFile(folder + "/" + name) == content);
    }
}

TEST_F(FtpDownload, TimeOutRetryAfterANewLoginContinuesThePartialFile)
{
    // The transfer is aborted after 100000 bytes; the new login then hangs until the countdown
    // runs out. The retry continues the file: the first attempt's bytes are not deleted.
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    server.setReplaceClient(true);
    server.setStartReplyNamesSize(true);
    DownloadSettings& s = SettingsStore::instance().record;
    s.UsePASV = true;
    s.Timeout = 1;
    s.Retry = true;
    s.Retries = 3;
    const QByteArray content = randomBytes(300000);
    server.onData("RETR", content);
    server.cutData("RETR", 100000, "426 Connection closed; transfer aborted.\r\n");
    server.on("PASS", {"230 in\r\n"});
    server.on("PASS", {});
    server.on("PASS", {"230 in\r\n"});
    frmDownload* job = start(QStringLiteral("ftp://u:p@127.0.0.1:%1/retry.bin").arg(server.port()), folder + "/retry.bin");
    ASSERT_TRUE(waitUntil([&] { return server.received().filter("PASS").size() == 2; }, 10000));
    ASSERT_TRUE(readFile(folder + "/retry.bin") == content.left(100000));
    job->tmrTimeOut_Timer();
    EXPECT_EQ(job->retries(), 1);
    EXPECT_TRUE(QFile::exists(folder + "/retry.bin"));
    ASSERT_TRUE(finish(job));
    EXPECT_TRUE(readFile(folder + "/retry.bin") == content);
    // The hung login never got to REST; the retry's login continued at the bytes kept less the rollback.
    EXPECT_EQ(server.received().filter("REST"), (QStringList{"REST 0", "REST 95904"}));
    EXPECT_EQ(server.received().filter("USER").size(), 3);
}

TEST_F(FtpDownload, AddressesWithControlCharactersAreNeverSent)
{
    // A line break (or any control character) in the path, the user or the password would end the
    // command early and make the rest a command of its own.
    ScriptedFtpServer ftp;
    ASSERT_TRUE(ftp.listen());
    const QString base = QStringLiteral("ftp://%1@127.0.0.1:") + QString::number(ftp.port()) + QStringLiteral("/%2");
    const QString unsafe[] = {base.arg("u:p", "a.bin\r\nDELE b.bin"), base.arg("u:p", "a\x01.bin"),
                              base.arg("u\nDELE x:p", "a.bin"), base.arg("u:p\rSITE x", "a.bin")};
    int n = 0;
    for (const QString& address : unsafe) {
        SCOPED_TRACE(address.toStdString());
        frmDownload* job = start(address, folder + QStringLiteral("/c%1.bin").arg(n++));
        ASSERT_TRUE(job);
        EXPECT_EQ(job->lblStatus.Caption(),
                  "Failed: The address holds a control character (such as a line break), so it is not sent to the server.");
    }
    // The same when a web server redirects to such an address.
    test::ScriptedHttpServer web;
    web.script("HTTP/1.1 302 Found\r\nLocation: ftp://u:p@127.0.0.1:" + QByteArray::number(ftp.port())
               + "/pub/a.bin\nDELE b.bin\r\nContent-Length: 0\r\n\r\n");
    frmDownload* job = start(web.url("moved.bin"), folder + "/moved.bin");
    ASSERT_TRUE(waitUntil([&] { return stuck; }, 5000));
    EXPECT_EQ(job->lblStatus.Caption(),
              "Failed: The address holds a control character (such as a line break), so it is not sent to the server.");
    test::runFor(100);
    EXPECT_TRUE(ftp.received().isEmpty()) << ftp.received().join(" | ").toStdString();
}
