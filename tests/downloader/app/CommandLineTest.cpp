// pellanor's command line: its options and its download mode against scripted servers, nginx and
// pyftpdlib.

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
#include "tests/downloader/app/CommandLineFixture.h"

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

namespace {

PellanorOptions parse(const QStringList& args)
{
    return parsePellanorArguments(QStringList{"pellanor"} + args);
}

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
