#include "downloader/app/CommandLine.h"
#include "downloader/app/DownloadCommand.h"

#include "common/platform/CRegister.h"
#include "common/platform/RegistryStore.h"
#include "common/ssh/SshPassphrases.h"
#include "downloader/engine/ControlFile.h"
#include "downloader/settings/DownloadSettings.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestAuthority.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace harbel;
using harbel::test::NginxServer;
using harbel::test::PyFtpServer;
using harbel::test::TestAuthority;
using harbel::test::ScriptedHttpServer;
using harbel::test::readFile;
using harbel::test::waitUntil;
using harbel::test::writeFile;

namespace {

PellanorOptions parse(const QStringList& args)
{
    return parsePellanorArguments(QStringList{"pellanor"} + args);
}

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts pellanor without a display, with the variables of extra set.
void startHeadless(QProcess& p, const QStringList& args, const QString& workingFolder, const QMap<QString, QString>& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto v = extra.begin(); v != extra.end(); ++v)
        env.insert(v.key(), v.value());
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingFolder);
    p.start(PELLANOR_EXE, args);
}

// Runs pellanor without a display while this process keeps serving the loopback server.
ProgramRun pellanor(const QStringList& args, const QString& workingFolder, const QMap<QString, QString>& extra = {})
{
    QProcess p;
    startHeadless(p, args, workingFolder, extra);
    EXPECT_TRUE(p.waitForStarted(10000));
    EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}

class DownloadMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test::testFolder() + "/work";
        QDir().mkpath(folder);
        server.content = QByteArray("0123456789abcdef").repeated(500);
    }
    // The server answers the single connection with the first 3000 bytes, and then nothing more.
    void answerThenStall()
    {
        server.handler = [this](const ScriptedHttpServer::Request& r, QTcpSocket& s) {
            if (r.range() != "bytes=0-7999")
                return false;
            s.write("HTTP/1.1 206 Partial Content\r\nContent-Length: 8000\r\nContent-Range: bytes 0-7999/8000\r\n\r\n"
                    + server.content.left(3000));
            return true;
        };
    }
    ScriptedHttpServer server;
    QString folder;
};

constexpr qint64 MiB = 1024 * 1024;

// Downloads killed outright (SIGKILL: a crash or a power cut looks the same to the file) and
// continued by a new `pellanor --download ... --resume`.
class ResumeAfterKill : public DownloadMode {
protected:
    void SetUp() override
    {
        DownloadMode::SetUp();
        server.content = test::randomBytes(16 * MiB);
        // The transfer requests are paced, each connection at its own speed for its whole life as
        // mirrors' links are: the one that asks from the first byte is fast, the others slow.
        server.handler = [this](const ScriptedHttpServer::Request& r, QTcpSocket& socket) {
            const QByteArray range = r.range();
            if (!r.text.contains("Vantor Segment") || !range.startsWith("bytes="))
                return false;
            const qsizetype dash = range.indexOf('-');
            const qint64 first = range.mid(6, dash - 6).toLongLong();
            const qint64 last = std::min<qint64>(range.mid(dash + 1).toLongLong(), server.content.size() - 1);
            socket.write("HTTP/1.1 206 Partial Content\r\nConnection: close\r\nContent-Length: "
                         + QByteArray::number(last - first + 1) + "\r\nContent-Range: bytes " + QByteArray::number(first)
                         + '-' + QByteArray::number(last) + '/' + QByteArray::number(server.content.size()) + "\r\n\r\n");
            const bool fast = first == 0;
            auto* pace = new QTimer(&socket);
            auto at = std::make_shared<qint64>(first);
            QPointer<QTcpSocket> s(&socket);
            QObject::connect(pace, &QTimer::timeout, [this, s, pace, at, last, fast] {
                if (!s || s->state() != QAbstractSocket::ConnectedState) {
                    pace->stop();
                    return;
                }
                const qint64 n = std::min(fast ? fastChunk : slowChunk, last + 1 - *at);
                s->write(server.content.mid(*at, n));
                *at += n;
                if (*at > last) {
                    pace->stop();
                    s->disconnectFromHost();
                }
            });
            pace->start(10);
            return true;
        };
    }

    QStringList download(const QString& target) const
    {
        return {"--download", server.url("big.bin"), "-o", target};
    }

    // Starts pellanor and kills it once its control file names at least `complete` bytes.
    void startAndKill(const QStringList& args, const QString& target, qint64 complete)
    {
        QProcess p;
        startHeadless(p, args, folder);
        ASSERT_TRUE(p.waitForStarted(10000));
        const auto written = [&] {
            qint64 n = 0;
            if (const auto c = ControlFile::read(target))
                for (const ByteRange& r : c->complete)
                    n += r.length();
            return n;
        };
        const bool progressed = waitUntil([&] { return written() >= complete || p.state() == QProcess::NotRunning; }, 30000);
        p.kill();
        p.waitForFinished(10000);
        ASSERT_TRUE(progressed);
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the download ended before it could be killed";
        ASSERT_LT(written(), server.content.size());
    }

    qint64 fastChunk = 32 * 1024;
    qint64 slowChunk = 8 * 1024;
};

}  // namespace

TEST(CommandLine, DownloadOptionsAndTheirMistakes)
{
    PellanorOptions o = parse({"--download", "http://h/a.zip", "http://h/b.zip", "-d", "/tmp/x", "--resume"});
    EXPECT_EQ(o.mode, PellanorOptions::Mode::Download);
    EXPECT_EQ(o.urls, QStringList({"http://h/a.zip", "http://h/b.zip"}));
    EXPECT_EQ(o.outputDir, "/tmp/x");
    EXPECT_EQ(o.exists, PellanorOptions::Exists::Resume);

    o = parse({"--download", "http://h/a.zip", "-o", "out.bin"});
    EXPECT_EQ(o.outputFile, "out.bin");
    EXPECT_EQ(o.exists, PellanorOptions::Exists::Refuse);

    o = parse({"--download", "ftp://h/a.zip", "--segments", "--passive"});
    EXPECT_TRUE(o.segments);
    EXPECT_TRUE(o.passive);
    EXPECT_FALSE(parse({"--download", "ftp://h/a.zip"}).segments);

    o = parse({"--download", "https://h/a.zip", "--ca-certificate", "ca.pem", "--ca-certificate=more.pem"});
    EXPECT_EQ(o.mode, PellanorOptions::Mode::Download);
    EXPECT_EQ(o.urls, QStringList({"https://h/a.zip"}));
    EXPECT_EQ(o.caCertificates, QStringList({"ca.pem", "more.pem"}));
    EXPECT_TRUE(parse({"--download", "https://h/a.zip"}).caCertificates.isEmpty());
    EXPECT_TRUE(pellanorUsage().contains("--ca-certificate FILE"));

    EXPECT_EQ(parse({}).mode, PellanorOptions::Mode::Window);
    for (const QStringList& wrong : QList<QStringList>{
             {"--download", "https://h/a.zip", "--ca-certificate"},
             {"--download", "https://h/a.zip", "--ca-certificate="},
             {"--ca-certificate", "ca.pem"},
             {"--download"},
             {"--download", "http://h/a.zip", "http://h/b.zip", "-o", "x"},
             {"--download", "http://h/a.zip", "-o", "x", "-d", "y"},
             {"--download", "http://h/a.zip", "--skip", "--overwrite"},
             {"--download", "http://h/a.zip", "-o"},
             {"--download", "http://h/a.zip", "--fast"},
             {"--download", "http://h/a.zip", "--timeout", "0"},
             {"--download", "http://h/a.zip", "--tries", "-1"},
             {"-o", "x"},
             {"--segments"},
             {"--passive"},
             {"http://h/a.zip"},
         }) {
        const PellanorOptions bad = parse(wrong);
        EXPECT_EQ(bad.mode, PellanorOptions::Mode::Error) << wrong.join(' ').toStdString();
        EXPECT_TRUE(bad.error.contains("pellanor --help"));
    }
}

TEST(CommandLine, ProgressLineShowsPercentReceivedRateAndTimeLeft)
{
    Progress p;
    p.file = "/tmp/some/file.iso";
    p.state = Progress::State::Transferring;
    p.percent = 45;
    p.received = 12897485;  // 12.30 MB
    p.total = 28658482;     // 27.33 MB
    p.totalKnown = true;
    p.rate = 2044723;  // 1.95 MB a second
    p.rateMeasured = true;
    p.timeLeft = 8;
    EXPECT_EQ(DownloadCommand::progressLine(p), "file.iso   45%  12.30 MB / 27.33 MB  1.95 MB/s  left 00:00:08");
}

TEST_F(DownloadMode, SavesEveryAddressAndFailsWhenOneFails)
{
    server.script("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    const ProgramRun r = pellanor({"--download", server.url("gone.bin"), server.url("dir/good.bin")}, folder);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(readFile(folder + "/good.bin"), server.content);
    EXPECT_FALSE(QFile::exists(folder + "/gone.bin"));
    EXPECT_TRUE(r.out.contains("Saved " + folder + "/good.bin (7.81 KB)")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("Failed: " + server.url("gone.bin") + ": HTTP 404-Object Not Found")) << r.err.toStdString();

    const ProgramRun ok = pellanor({"--download", server.url("x/y.bin"), "-o", "named.out"}, folder);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(readFile(folder + "/named.out"), server.content);

    // A folder that does not exist yet is made; a name is saved decoded.
    const ProgramRun made = pellanor({"--download", server.url("my%20file.bin"), "-d", "new/sub"}, folder);
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(readFile(folder + "/new/sub/my file.bin"), server.content);
    const ProgramRun blocked = pellanor({"--download", server.url("y.bin"), "-d", "named.out/sub"}, folder);
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.err.contains("The folder to save in cannot be made: " + folder + "/named.out/sub"))
        << blocked.err.toStdString();

    const ProgramRun invalid = pellanor({"--download", "www.host/file.bin", server.url("get.php?id=3")}, folder);
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_TRUE(invalid.err.contains("www.host/file.bin: Invalid URL"));
    // An address with a query is fetched; its name is its path's.
    EXPECT_EQ(readFile(folder + "/get.php"), server.content);
}

TEST_F(DownloadMode, HttpsServerWithAPrivateAuthorityNeedsItsCertificate)
{
    TestAuthority authority(test::testFolder() + "/ca");
    ASSERT_TRUE(authority.create()) << authority.why().toStdString();
    const TestAuthority::Issued issued = authority.issue("server", {"127.0.0.1"});
    NginxServer nginx(test::testFolder() + "/nginx");
    nginx.setTls(issued.certificate, issued.key);
    ASSERT_TRUE(nginx.start()) << nginx.why().toStdString();
    writeFile(nginx.root() + "/s.bin", server.content);

    const ProgramRun refused = pellanor({"--download", nginx.tlsUrl("s.bin")}, folder);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("Failed: " + nginx.tlsUrl("s.bin")
                                     + ": The server's certificate was refused: the certificate is not trusted"))
        << refused.err.toStdString();

    const ProgramRun trusted = pellanor({"--download", nginx.tlsUrl("s.bin"), "--ca-certificate", authority.certificateFile()}, folder);
    EXPECT_EQ(trusted.exitCode, 0) << trusted.err.toStdString();
    EXPECT_EQ(readFile(folder + "/s.bin"), server.content);

    const ProgramRun missing = pellanor({"--download", nginx.tlsUrl("s.bin"), "--ca-certificate", folder + "/none.pem"}, folder);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("pellanor: --ca-certificate: " + folder + "/none.pem")) << missing.err.toStdString();
}

TEST_F(DownloadMode, AWeakCertificateIsRefusedWithItsWeakness)
{
    TestAuthority authority(test::testFolder() + "/ca");
    ASSERT_TRUE(authority.create()) << authority.why().toStdString();
    struct Case {
        const char* name;
        QStringList key;
        QString digest;
        QString reason;
    };
    for (const Case& c : QList<Case>{
             {"rsa1024", {"-newkey", "rsa:1024", "-nodes"}, "", "the certificate's key is too weak (RSA, 1024 bits)"},
             {"sha1", {}, "sha1", "the certificate's signature digest algorithm is too weak (SHA-1)"},
         }) {
        SCOPED_TRACE(c.name);
        authority.setIssuedKey(c.key, c.digest);
        const TestAuthority::Issued issued = authority.issue(c.name, {"127.0.0.1"});
        ASSERT_FALSE(issued.certificate.isEmpty()) << authority.why().toStdString();
        // A server that offers what it is given, whatever the library's security level.
        test::ServerProcess server;
        const quint16 port = test::freeLoopbackPort();
        QString why;
        ASSERT_TRUE(server.start("openssl", {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(port), "-cert",
                                             issued.certificate, "-key", issued.key, "-cipher", "DEFAULT:@SECLEVEL=0", "-www", "-quiet"},
                                 port, &why))
            << why.toStdString();
        const QString url = QStringLiteral("https://127.0.0.1:%1/weak.bin").arg(port);
        const ProgramRun refused = pellanor({"--download", url, "--ca-certificate", authority.certificateFile()}, folder);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains("Failed: " + url + ": The server's certificate was refused: " + c.reason))
            << refused.err.toStdString();
    }
}

TEST_F(DownloadMode, ExistingFilesFollowTheOptions)
{
    const QByteArray start = server.content.left(3000);
    writeFile(folder + "/f.bin", start);

    const ProgramRun refused = pellanor({"--download", server.url("f.bin")}, folder);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("left alone")) << refused.err.toStdString();
    EXPECT_EQ(readFile(folder + "/f.bin"), start);
    // The server may name the file: only its answer to the probe is read before the refusal.
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.range() == "bytes=-" || request.range() == "bytes=0-") << request.text.toStdString();

    const ProgramRun skipped = pellanor({"--download", server.url("f.bin"), "--skip"}, folder);
    EXPECT_EQ(skipped.exitCode, 0);
    EXPECT_EQ(readFile(folder + "/f.bin"), start);

    // The same settings as the window mode: 1000 bytes are fetched again before the end.
    CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, QString::fromLatin1(kSettingsKey), "Rollback", "1000");
    const ProgramRun resumed = pellanor({"--download", server.url("f.bin"), "--resume"}, folder);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(server.requests().last().range(), "bytes=1999-7999");
    EXPECT_EQ(readFile(folder + "/f.bin"), server.content);

    writeFile(folder + "/f.bin", "old");
    const ProgramRun overwritten = pellanor({"--download", server.url("f.bin"), "--overwrite"}, folder);
    EXPECT_EQ(overwritten.exitCode, 0);
    EXPECT_EQ(readFile(folder + "/f.bin"), server.content);
}

TEST_F(DownloadMode, InterruptedDownloadKeepsItsPartialFileForResume)
{
    answerThenStall();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(PELLANOR_EXE, {"--download", server.url("slow.bin")});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(folder + "/slow.bin").size() == 3000; }, 20000));
    p.terminate();
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains("Interrupted"));
    EXPECT_FALSE(err.contains("Failed:")) << err.toStdString();  // said once, as an interruption
    EXPECT_EQ(readFile(folder + "/slow.bin"), server.content.left(3000));

    server.handler = nullptr;
    const ProgramRun resumed = pellanor({"--download", server.url("slow.bin"), "--resume"}, folder);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(readFile(folder + "/slow.bin"), server.content);
}

TEST_F(DownloadMode, SilentServerFailsAfterTimeoutTimesTriesWithALinePerRetry)
{
    // The server takes each connection and never answers: each of the 1 + 2 tries waits 1 second.
    server.stall = true;
    QElapsedTimer clock;
    clock.start();
    const ProgramRun r = pellanor({"--download", server.url("silent.bin"), "--timeout", "1", "--tries", "2"}, folder);
    EXPECT_GE(clock.elapsed(), 2500);  // it did wait, give or take the timer's slack
    // The program's own three seconds, and a second for starting, reconnecting and ending that
    // grows with the build's slowness.
    EXPECT_LT(server.firstConnection.elapsed(), 1000 * (2 + 1) + test::timeLimit(1000));
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("%1: Connection has timed out; trying again (1 of 2)...\n"
                                    "%1: Connection has timed out; trying again (2 of 2)...\n"
                                    "Failed: %1: Connection has timed out.\n").arg(server.url("silent.bin")));
}

TEST_F(DownloadMode, StalledTransferReconnectsTriesTimesThenFailsAndTheNextRunFinishesIt)
{
    // Every connection brings the first 3000 bytes again and then nothing: no retry brings a new
    // byte, so after 1 + 2 quiet seconds the download fails, keeping what it has for the next run.
    answerThenStall();
    test::ScriptedFtpServer ftp;
    ASSERT_TRUE(ftp.listen());
    ftp.setReplaceClient(true);
    ftp.setStartReplyNamesSize(true);
    ftp.onData("RETR", server.content);
    ftp.cutData("RETR", 3000, {}, 3);
    ftp.holdData = true;
    const QStringList urls{server.url("stall.bin"), QStringLiteral("ftp://127.0.0.1:%1/stall.bin").arg(ftp.port())};
    const auto download = [&](int i) { return QStringList{"--download", urls[i], "-o", QString::number(i), "--passive"}; };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(urls[i].toStdString());
        QElapsedTimer clock;
        clock.start();
        const ProgramRun r = pellanor(download(i) + QStringList{"--timeout", "1", "--tries", "2"}, folder);
        EXPECT_GE(clock.elapsed(), 2500);
        EXPECT_LT((i == 0 ? server.firstConnection : ftp.firstConnection).elapsed(), 1000 * (2 + 1) + test::timeLimit(1000));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, QStringLiteral("%1: Connection has timed out; trying again (1 of 2)...\n"
                                        "%1: Connection has timed out; trying again (2 of 2)...\n"
                                        "Failed: %1: Connection has timed out.\n").arg(urls[i]));
        EXPECT_EQ(readFile(folder + "/" + QString::number(i)), server.content.left(3000));
        EXPECT_TRUE(QFile::exists(ControlFile::pathFor(folder + "/" + QString::number(i))));
    }
    // The servers send the rest now: a plain second run continues each file to its end.
    server.handler = nullptr;
    ftp.holdData = false;
    for (int i = 0; i < 2; ++i) {
        const ProgramRun r = pellanor(download(i), folder);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(readFile(folder + "/" + QString::number(i)), server.content);
        EXPECT_FALSE(QFile::exists(ControlFile::pathFor(folder + "/" + QString::number(i))));
    }
}

TEST_F(DownloadMode, CtrlCSavesTheControlFileAndTheNextRunContinuesWithoutResume)
{
    answerThenStall();
    QProcess p;
    startHeadless(p, {"--download", server.url("cut.bin")}, folder);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(folder + "/cut.bin").size() == 3000; }, 20000));
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_TRUE(QFile::exists(ControlFile::pathFor(folder + "/cut.bin")));

    // A control file says the file is ours and unfinished: it is continued, as aria2c does.
    server.handler = nullptr;
    const ProgramRun again = pellanor({"--download", server.url("cut.bin")}, folder);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(readFile(folder + "/cut.bin"), server.content);
    EXPECT_EQ(server.requests().last().range(), "bytes=3000-7999");
}

TEST_F(DownloadMode, AStorePastItsBoundsIsNamedLeftAsItIsAndNeverKeepsTheProgramFromEnding)
{
    // One key more than a store may hold, each with a value: named, read up to the bound, and
    // never rewritten by what the run changes.
    const QString store = qEnvironmentVariable("HARBEL_REGISTRY");
    QByteArray text = "Windows Registry Editor Version 5.00\n";
    for (qsizetype i = 0; i <= RegistryStore::kMaxSections; ++i)
        text += "\n[HKEY_CURRENT_USER\\Software\\Filler\\" + QByteArray::number(i) + "]\n\"Value\"=\"x\"\n";
    writeFile(store, text);
    const ProgramRun run = pellanor({"--download", server.url("f.bin")}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("pellanor: The settings file " + store + " is too large or damaged")) << run.err.toStdString();
    EXPECT_EQ(readFile(folder + "/f.bin"), server.content);
    EXPECT_EQ(readFile(store), text);

    // A termination signal ends the program in a few seconds, also while it reads that store or
    // a download stalls; a second signal ends it at once.
    answerThenStall();
    for (const int sent : {1, 2}) {
        for (const int afterMs : {50, 400, 1500}) {
            SCOPED_TRACE(QStringLiteral("%1 signal(s) after %2 ms").arg(sent).arg(afterMs).toStdString());
            QFile::remove(folder + "/stall.bin");
            QFile::remove(ControlFile::pathFor(folder + "/stall.bin"));
            QProcess p;
            startHeadless(p, {"--download", server.url("stall.bin")}, folder);
            ASSERT_TRUE(p.waitForStarted(10000));
            QThread::msleep(afterMs);
            const pid_t pid = pid_t(p.processId());
            ::kill(pid, SIGTERM);
            // Signals sent together may arrive as one: the second comes a moment later.
            if (sent == 2 && !p.waitForFinished(200))
                ::kill(pid, SIGTERM);
            QElapsedTimer clock;
            clock.start();
            EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000));
            EXPECT_LT(clock.elapsed(), sent == 1 ? 5000 : 2000);
            EXPECT_EQ(readFile(store), text);
        }
    }
}

TEST_F(DownloadMode, DownloadRunsWithoutTheWindowLibraries)
{
    answerThenStall();
    QProcess p;
    startHeadless(p, {"--download", server.url("lean.bin")}, folder);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(folder + "/lean.bin").size() == 3000; }, 20000));
    // While it transfers: Qt's core and network libraries are there, its window libraries are not.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Network.so"));
    EXPECT_FALSE(mapped.contains("libQt6Gui.so"));
    EXPECT_FALSE(mapped.contains("libQt6Widgets.so"));
    p.terminate();
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
}

TEST_F(DownloadMode, SegmentsAndPassiveHoldForTheRun)
{
    QByteArray content(3 * 1024 * 1024 + 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919) >> 3);
    server.content = content;
    const ProgramRun r = pellanor({"--download", server.url("seg.bin"), "--segments"}, folder);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(readFile(folder + "/seg.bin") == content);
    bool secondSegment = false;
    for (const auto& request : server.requests())
        secondSegment = secondSegment || request.text.contains("User-Agent: Vantor Segment 1\r\n");
    EXPECT_TRUE(secondSegment);

    const QString root = test::testFolder() + "/ftproot";
    QDir().mkpath(root);
    test::writeFile(root + "/f.bin", content);
    PyFtpServer ftp(root);
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    const QString url = QStringLiteral("ftp://tess:secret@127.0.0.1:%1/f.bin").arg(ftp.port());
    for (const bool passive : {false, true}) {
        const QString name = passive ? "passive.bin" : "active.bin";
        QStringList args{"--download", url, "-o", name};
        if (passive)
            args << "--passive";
        const ProgramRun f = pellanor(args, folder);
        EXPECT_EQ(f.exitCode, 0) << f.err.toStdString();
        EXPECT_TRUE(readFile(folder + "/" + name) == content) << name.toStdString();
    }
}

TEST_F(ResumeAfterKill, SegmentedAndSingleDownloadsResumeExactlyWhatIsMissing)
{
    struct Case {
        const char* name;
        QStringList first;
        QStringList resume;
    };
    // The segmented one leaves ranges with gaps between them; it is continued once over one
    // connection (the missing ranges one after another) and once over segments again.
    const Case cases[] = {
        {"seg-one.bin", {"--segments"}, {}},
        {"seg-six.bin", {"--segments"}, {"--segments"}},
        {"single.bin", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fastChunk = 32 * 1024;
        slowChunk = 8 * 1024;
        const QString target = folder + "/" + c.name;
        startAndKill(download(target) + c.first + QStringList{"--overwrite"}, target, 2 * MiB);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QFile::exists(ControlFile::pathFor(target)));
        fastChunk = slowChunk = 512 * 1024;
        const ProgramRun r = pellanor(download(target) + c.resume + QStringList{"--resume"}, folder);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(readFile(target) == server.content) << QFileInfo(target).size();
        EXPECT_FALSE(QFile::exists(ControlFile::pathFor(target)));
    }
}

TEST_F(ResumeAfterKill, AControlFileOfAnotherFileStartsOverAndSaysSo)
{
    fastChunk = slowChunk = 512 * 1024;
    const QString target = folder + "/other.bin";
    writeFile(target, QByteArray(3 * MiB, 'x'));
    ControlFile stale;
    stale.size = 12345678;
    stale.complete = {{0, 3 * MiB}};
    ASSERT_TRUE(stale.write(target));
    const ProgramRun r = pellanor(download(target) + QStringList{"--resume"}, folder);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("is not the one this download began with")) << r.err.toStdString();
    EXPECT_TRUE(readFile(target) == server.content);
    EXPECT_FALSE(QFile::exists(ControlFile::pathFor(target)));
}

// sftp:// from the command line, against sshd, with the user's own key in ~/.ssh of a home of the
// test's; nobody is asked about the host key.
class SftpDownload : public DownloadMode {
protected:
    void SetUp() override
    {
        DownloadMode::SetUp();
        ASSERT_TRUE(ssh.start()) << ssh.why().toStdString();
        home = test::testFolder() + "/home";
        QDir().mkpath(home + "/.ssh");
        ASSERT_TRUE(QFile::copy(ssh.clientKey(), home + "/.ssh/id_ed25519"));
        // Large enough to be read over several sessions, also when continued.
        content = test::randomBytes(19 * MiB + 123);
        writeFile(test::testFolder() + "/served.bin", content);
    }
    ProgramRun download(const QStringList& more = {})
    {
        const QString url = QStringLiteral("sftp://127.0.0.1:%1%2/served.bin").arg(ssh.port()).arg(test::testFolder());
        return pellanor(QStringList{"--download", url, "-o", target} + more, folder, {{"HOME", home}, {"SSH_AUTH_SOCK", ""}});
    }
    test::SshServer ssh;
    QString home;
    QByteArray content;
    QString target = test::testFolder() + "/work/got.bin";
};

TEST_F(SftpDownload, TheHostKeyDecidesAndTheFileComesByteForByte)
{
    struct Case {
        QString knownHosts;  // empty: no known_hosts
        int exitCode;
        QStringList says;
    };
    for (const Case& c : QList<Case>{
             {{}, 1, {"host key is not known", ssh.hostFingerprint(), "ssh-keyscan"}},
             {ssh.knownHostsLine(true), 1, {"has changed", ssh.hostFingerprint()}},
             {ssh.knownHostsLine(), 0, {}},
         }) {
        QFile::remove(home + "/.ssh/known_hosts");
        if (!c.knownHosts.isEmpty())
            writeFile(home + "/.ssh/known_hosts", c.knownHosts.toUtf8() + '\n');
        const ProgramRun r = download();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        for (const QString& text : c.says)
            EXPECT_TRUE(r.err.contains(text)) << text.toStdString() << "\n" << r.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(readFile(target), content);
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
        }
        // Nothing is added to known_hosts without the user.
        EXPECT_EQ(QFileInfo::exists(home + "/.ssh/known_hosts"), !c.knownHosts.isEmpty());
    }
}

TEST_F(SftpDownload, ACutDownloadContinuesFromThePartialFile)
{
    writeFile(home + "/.ssh/known_hosts", ssh.knownHostsLine().toUtf8() + '\n');
    // What the cut left: bytes unlike the server's, so that a fetch from the start would show.
    const qint64 kept = 2 * MiB;
    writeFile(target, QByteArray(kept, 'x'));
    const ProgramRun r = download({"--resume"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray got = readFile(target);
    const qint64 rollback = SettingsStore::instance().record.Rollback;
    EXPECT_EQ(got.size(), content.size());
    EXPECT_EQ(got.left(kept - rollback), QByteArray(kept - rollback, 'x'));
    EXPECT_EQ(got.mid(kept - rollback), content.mid(kept - rollback));
    EXPECT_FALSE(QFileInfo::exists(ControlFile::pathFor(target)));
}

TEST_F(SftpDownload, AKeyWithAPassphraseLogsInOnlyWithTheOneSavedInTheKeyring)
{
    static test::KeyringSession keyring;
    static const bool started = keyring.start();
    ASSERT_TRUE(started) << keyring.why().toStdString();
    const QString locked = ssh.addClientKey("locked_key", "right horse");
    const QString key = home + "/.ssh/id_ed25519";
    QFile::remove(key);
    ASSERT_TRUE(QFile::copy(locked, key));
    writeFile(home + "/.ssh/known_hosts", ssh.knownHostsLine().toUtf8() + '\n');
    struct Case {
        QString saved;  // in the keyring for the key; empty: nothing
        int exitCode;
        QStringList says;
    };
    for (const Case& c : QList<Case>{{{}, 1, {"The key " + key + " needs its passphrase", "ssh-add"}},
                                     {"wrong horse", 1, {"needs its passphrase"}},
                                     {"right horse", 0, {}}}) {
        if (!c.saved.isEmpty()) {
            ASSERT_TRUE(SshPassphrases::save(key, c.saved));
        }
        const ProgramRun r = download();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        for (const QString& text : c.says)
            EXPECT_TRUE(r.err.contains(text)) << text.toStdString() << "\n" << r.err.toStdString();
        EXPECT_EQ(c.exitCode == 0, QFileInfo::exists(target) && readFile(target) == content);
    }
}

TEST(SftpPasswordDownload, ThePasswordOfTheAddressLogsInAndAWrongOneIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "sshd checks passwords only when the tests run as root";
    test::SshServer ssh;
    ASSERT_TRUE(ssh.start(test::SshServer::Logins::Passwords)) << ssh.why().toStdString();
    const QByteArray content = test::randomBytes(3 * MiB + 7);
    writeFile(ssh.home() + "/served.bin", content);
    writeFile(test::testFolder() + "/.ssh/known_hosts", ssh.knownHostsLine().toUtf8());
    const QString target = test::testFolder() + "/work/got.bin";
    for (const QString& password : {QString("wrong"), ssh.password()}) {
        const QString url = QStringLiteral("sftp://%1:%2@127.0.0.1:%3%4/served.bin").arg(ssh.user(), password).arg(ssh.port()).arg(ssh.home());
        const ProgramRun r = pellanor({"--download", url, "-o", target}, test::testFolder(), {{"HOME", test::testFolder()}, {"SSH_AUTH_SOCK", ""}});
        const bool right = password == ssh.password();
        EXPECT_EQ(r.exitCode, right ? 0 : 1) << r.err.toStdString();
        EXPECT_EQ(r.err.contains("did not take the login of " + ssh.user()), !right) << r.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(target) && readFile(target) == content, right);
    }
}
