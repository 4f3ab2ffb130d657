#include "ftpclient/app/TessalyCommandLine.h"
#include "common/ssh/SshPassphrases.h"

#include "tests/support/KeyringSession.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestAuthority.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace harbel;
using namespace harbel::tessaly;
using harbel::test::PyFtpServer;
using harbel::test::ScriptedFtpServer;
using harbel::test::TestAuthority;
using harbel::test::readFile;
using harbel::test::waitUntil;
using harbel::test::writeFile;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs tessaly without a display, in folder, while this process keeps serving its loopback servers;
// the variables of `extra` are set (an empty value removes one); shellSetup is run by a shell that
// then becomes tessaly (a limit it sets holds for the program).
ProgramRun runTessaly(const QStringList& args, const QString& folder, QProcess* started = nullptr,
                      const QMap<QString, QString>& extra = {}, const QString& shellSetup = {})
{
    QProcess own;
    QProcess& p = started ? *started : own;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No SSH agent of the user's answers for a test unless it gives its own.
    env.remove("SSH_AUTH_SOCK");
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    if (shellSetup.isEmpty())
        p.start(TESSALY_EXE, args);
    else
        p.start("/bin/sh", QStringList{"-c", shellSetup + "; exec \"$0\" \"$@\"", TESSALY_EXE} + args);
    EXPECT_TRUE(p.waitForStarted(10000));
    if (started)
        return {};
    EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000)) << args.join(' ').toStdString();
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}

// Every file under root by its relative path, with its bytes.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> files;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

// A tree of three folders and five files of varied sizes, made with times in the past.
void makeTree(const QString& root)
{
    int n = 0;
    for (const char* name : {"a.bin", "sub/b.bin", "sub/c.txt", "sub/deeper/d.bin", "other/e.bin"}) {
        const QString path = root + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, test::randomBytes(1000 + 7919 * ++n));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-n).addSecs(-n * 77), QFileDevice::FileModificationTime);
    }
}

}  // namespace

TEST(TessalyCommandLine, ArgumentsAddressesAndTheirMistakes)
{
    const auto parse = [](const QStringList& args) { return parseTessalyArguments(QStringList{"tessaly"} + args); };
    struct Good {
        QStringList args;
        QString host, user, password, path;
        quint16 port;
        bool tls, namesFolder;
        int parallel;
    };
    for (const Good& g : QList<Good>{
             {{"ls", "ftp://h"}, "h", "", "", "", 21, false, true, 1},
             {{"get", "ftp://tess:p%40ss%20w@127.0.0.1:2121/my%20dir/f.bin"}, "127.0.0.1", "tess", "p@ss w", "my dir/f.bin", 2121, false, false, 1},
             {{"get", "ftp://tess:p@ss@h/x"}, "h", "tess", "p@ss", "x", 21, false, false, 1},
             {{"put", "a.txt", "ftps://u:@[::1]:990/up/"}, "::1", "u", "", "up", 990, true, true, 1},
             {{"mirror", "ftp://u:pw@h//a//b/", "dir", "--parallel", "4"}, "h", "u", "pw", "/a/b", 21, false, true, 4},
             {{"mirror", "-R", "dir", "ftp://h/%2Fa", "--delete"}, "h", "", "", "/a", 21, false, false, 2},
             {{"get", "sftp://u@h/srv/f.bin", "--identity", "k"}, "h", "u", "", "/srv/f.bin", 22, false, false, 1},
             {{"ls", "sftp://h:2222/~/docs/", "--accept-new-host-key"}, "h", "", "", "docs", 2222, false, true, 1},
         }) {
        const TessalyOptions o = parse(g.args);
        ASSERT_EQ(o.mode, TessalyOptions::Mode::Run) << g.args.join(' ').toStdString() << o.error.toStdString();
        EXPECT_EQ(o.address.host, g.host);
        EXPECT_EQ(o.address.user, g.user);
        EXPECT_EQ(o.address.password, g.password);
        EXPECT_EQ(o.address.path, g.path);
        EXPECT_EQ(o.address.port, g.port);
        EXPECT_EQ(o.address.tls, g.tls);
        EXPECT_EQ(o.address.namesFolder, g.namesFolder);
        EXPECT_EQ(o.parallel, g.parallel);
        EXPECT_FALSE(o.address.shown().contains(g.password.isEmpty() ? "\x01" : g.password)) << o.address.shown().toStdString();
    }
    EXPECT_EQ(parse({}).mode, TessalyOptions::Mode::Window);
    EXPECT_EQ(parse({"-platform", "offscreen"}).mode, TessalyOptions::Mode::Window);
    EXPECT_EQ(parse({"--help"}).mode, TessalyOptions::Mode::Help);
    EXPECT_EQ(parse({"mirror", "--help"}).mode, TessalyOptions::Mode::Help);
    EXPECT_EQ(parse({"--version"}).mode, TessalyOptions::Mode::Version);
    for (const QStringList& wrong : QList<QStringList>{
             {"fetch", "ftp://h/a"},
             {"--fast"},
             {"get", "ftp://tess@h/a"},  // a user without a password is never prompted for
             {"get", "http://h/a"},
             {"get", "ftp://h/folder/"},
             {"get", "ftp://u:p%0Aw@h/a"},
             {"get", "ftp://h:0/a"},
             {"get", "ftp://h/a%0D%0ADELE%20x"},
             {"put", "only-a-file"},
             {"ls", "ftp://h/", "--resume"},
             {"get", "ftp://h/a", "--delete"},
             {"get", "ftp://h/a", "--reverse"},
             {"mirror", "ftp://h/", "dir", "--parallel", "11"},
             {"mirror", "ftp://h/", "dir", "--parallel", "0"},
             {"mirror", "ftp://h/", "dir", "--timeout", "0"},
             {"mirror", "ftp://h/", "dir", "--active", "--passive"},
             {"mirror", "ftp://h/", "dir", "--ca-certificate"},
             {"ls", "sftp://h/", "--active"},
             {"ls", "sftp://h/", "--passive"},
             {"ls", "ftp://h/", "--accept-new-host-key"},
             {"ls", "ftp://h/", "--identity", "k"},
         }) {
        const TessalyOptions bad = parse(wrong);
        EXPECT_EQ(bad.mode, TessalyOptions::Mode::Error) << wrong.join(' ').toStdString();
        EXPECT_TRUE(bad.error.contains("tessaly --help"));
    }
}

class Commands : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        root = test::testFolder() + "/server";
        work = test::testFolder() + "/work";
        QDir().mkpath(root);
        QDir().mkpath(work);
        PyFtpServer::Options options;
        if (GetParam()) {
            authority = std::make_unique<TestAuthority>(test::testFolder() + "/ca");
            ASSERT_TRUE(authority->create()) << authority->why().toStdString();
            const TestAuthority::Issued issued = authority->issue("server", {"127.0.0.1"});
            options.tlsCertificate = issued.certificate;
            options.tlsKey = issued.key;
        }
        server = std::make_unique<PyFtpServer>(root, options);
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("%1://tess:secret@127.0.0.1:%2/%3").arg(GetParam() ? "ftps" : "ftp").arg(server->port()).arg(path);
    }
    // The options every command of the test takes: the private authority over TLS.
    QStringList with(QStringList args) const
    {
        if (authority)
            args << "--ca-certificate" << authority->certificateFile();
        return args;
    }

    QString root;
    QString work;
    std::unique_ptr<TestAuthority> authority;
    std::unique_ptr<PyFtpServer> server;
};

TEST_P(Commands, EveryCommandMovesFilesByteForByteAndASecondMirrorMovesNothing)
{
    makeTree(work + "/source");
    const QMap<QString, QByteArray> source = tree(work + "/source");

    // put and get, into a folder and as a named file, replaced when there and continued with --resume.
    ProgramRun r = runTessaly(with({"put", "source/a.bin", url("up/")}), work);
    ASSERT_EQ(r.exitCode, 1) << "the folder up/ is not there yet";
    QDir().mkpath(root + "/up");
    r = runTessaly(with({"put", "source/a.bin", url("up/")}), work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(root + "/up/a.bin"), source["a.bin"]);
    r = runTessaly(with({"get", url("up/a.bin"), "got.bin", "--active"}), work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(work + "/got.bin"), source["a.bin"]);
    writeFile(work + "/got.bin", source["a.bin"].left(1000));
    r = runTessaly(with({"get", url("up/a.bin"), "--resume"}), work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(work + "/a.bin"), source["a.bin"]);

    // ls names what is there.
    r = runTessaly(with({"ls", url("up")}), work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("%1  ").arg(source["a.bin"].size())) && r.out.contains("a.bin")) << r.out.toStdString();

    // A mirror each way; the second run of each moves nothing.
    for (const bool reverse : {true, false}) {
        const QStringList args = reverse ? QStringList{"mirror", "--reverse", "source", url("tree/in")}
                                         : QStringList{"mirror", url("tree/in"), "copy", "--parallel", "3"};
        r = runTessaly(with(args), work);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("5 of 5 files moved")) << r.out.toStdString();
        EXPECT_EQ(tree(reverse ? root + "/tree/in" : work + "/copy"), source);
        r = runTessaly(with(args), work);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("0 of 0 files moved (0 bytes), 5 unchanged")) << r.out.toStdString();
    }

    // --delete removes what the source lacks, and a changed file goes again.
    writeFile(work + "/copy/sub/extra.txt", "extra");
    QDir().mkpath(work + "/copy/gone/deep");
    writeFile(work + "/copy/gone/deep/x", "x");
    writeFile(work + "/source/sub/c.txt", "changed");
    r = runTessaly(with({"mirror", "--reverse", "source", url("tree/in")}), work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = runTessaly(with({"mirror", url("tree/in"), "copy", "--delete"}), work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("1 of 1 files moved")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("4 removed")) << r.out.toStdString();
    EXPECT_EQ(tree(work + "/copy"), tree(work + "/source"));
    EXPECT_FALSE(QFileInfo::exists(work + "/copy/gone"));
    QFile::remove(work + "/source/other/e.bin");
    r = runTessaly(with({"mirror", "--reverse", "--delete", "source", url("tree/in")}), work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(tree(root + "/tree/in"), tree(work + "/source"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, Commands, ::testing::Bool());

TEST(TessalyCommands, ExitStatusSaysWhatWentWrong)
{
    const QString root = test::testFolder() + "/server";
    QDir().mkpath(root);
    PyFtpServer plain(root);
    ASSERT_TRUE(plain.start()) << plain.error().toStdString();
    TestAuthority authority(test::testFolder() + "/ca");
    ASSERT_TRUE(authority.create()) << authority.why().toStdString();
    const TestAuthority::Issued issued = authority.issue("server", {"127.0.0.1"});
    PyFtpServer::Options options;
    options.tlsCertificate = issued.certificate;
    options.tlsKey = issued.key;
    PyFtpServer tls(root, options);
    ASSERT_TRUE(tls.start()) << tls.error().toStdString();
    writeFile(root + "/there.txt", "there");
    writeFile(test::testFolder() + "/password", "secret\n");
    const QString at = QStringLiteral("tess:secret@127.0.0.1:%1").arg(plain.port());

    struct Case {
        QStringList args;
        int exitCode;
        QString says;
    };
    for (const Case& c : QList<Case>{
             {{"--help"}, 0, "tessaly mirror --reverse LOCALDIR URL"},
             {{"get"}, 2, "Try 'tessaly --help'"},
             {{"ls", QStringLiteral("ftp://tess@127.0.0.1:%1/").arg(plain.port())}, 2, "no password"},
             {{"ls", QStringLiteral("ftp://tess@127.0.0.1:%1/").arg(plain.port()), "--password-file", "password"}, 0, "there.txt"},
             {{"ls", QStringLiteral("ftp://tess:wrong@127.0.0.1:%1/").arg(plain.port())}, 1, "tessaly: "},
             {{"get", "ftp://" + at + "/missing.txt"}, 1, "missing.txt"},
             {{"put", "no-such-file", "ftp://" + at + "/"}, 1, "no such file"},
             {{"mirror", "ftp://" + at + "/missing", "out"}, 1, "tessaly: "},
             {{"ls", QStringLiteral("ftps://tess:secret@127.0.0.1:%1/").arg(tls.port())}, 1, "--ca-certificate"},
             {{"ls", QStringLiteral("ftps://tess:secret@127.0.0.1:%1/").arg(tls.port()), "--ca-certificate", "nothing.pem"}, 2, "--ca-certificate"},
             {{"ls", QStringLiteral("ftp://tess:secret@127.0.0.1:%1/").arg(plain.port() == 1 ? 2 : 1)}, 1, "tessaly: "},
         }) {
        const ProgramRun r = runTessaly(c.args, test::testFolder());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(c.says)) << c.args.join(' ').toStdString() << "\n" << (r.out + r.err).toStdString();
    }
    // The certificate is refused with its reason.
    const ProgramRun refused = runTessaly({"ls", QStringLiteral("ftps://tess:secret@127.0.0.1:%1/").arg(tls.port())}, test::testFolder());
    EXPECT_TRUE(refused.err.contains("was refused: the certificate is not trusted")) << refused.err.toStdString();
}

TEST(TessalyCommands, AWriteTheDiskCutsShortNamesTheSystemsReason)
{
    const QString root = test::testFolder() + "/server";
    QDir().mkpath(root);
    PyFtpServer server(root);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    writeFile(root + "/big.bin", test::randomBytes(300000));
    // A file size limit cuts the download's writes short as a full disk does (the shell's ulimit
    // counts blocks of 512 bytes; its signal is ignored, so the write fails instead).
    const ProgramRun r = runTessaly({"get", QStringLiteral("ftp://tess:secret@127.0.0.1:%1/big.bin").arg(server.port())},
                                    test::testFolder(), nullptr, {}, "trap '' XFSZ; ulimit -f 99");
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Could not write /big.bin: File too large")) << r.err.toStdString();
}

TEST(TessalyCommands, AHostileListingIsSkippedAndNothingIsWrittenOutsideTheTarget)
{
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    // The command's own connection lists, then a transfer connection takes its place.
    server.setReplaceClient(true);
    server.setFeatures("211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n");
    server.onData("MLSD", QByteArray("type=file;size=4;modify=20240101000000; ../escape.txt\r\n"
                                     "type=file;size=4;modify=20240101000000; a/b.txt\r\n"
                                     "type=file;size=4;modify=20240101000000; ctrl\x01name\r\n"
                                     "type=file;size=4;modify=20240101000000; ..\r\n"
                                     "type=file;size=4;modify=20240101000000; ok.txt\r\n"));
    server.onData("RETR", "data");
    const QString outer = test::testFolder() + "/outer";
    QDir().mkpath(outer);
    const ProgramRun r = runTessaly({"mirror", QStringLiteral("ftp://u:p@127.0.0.1:%1/").arg(server.port()), "target"}, outer);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Skipped the listed name '../escape.txt'")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("'ctrl?name'")) << r.err.toStdString();
    EXPECT_EQ(readFile(outer + "/target/ok.txt"), "data");
    EXPECT_EQ(tree(outer), (QMap<QString, QByteArray>{{"target/ok.txt", "data"}}));
    EXPECT_EQ(server.received().filter("RETR"), QStringList{"RETR /ok.txt"});
}

TEST(TessalyCommands, RunWithoutTheWindowLibraries)
{
    ScriptedFtpServer server;
    ASSERT_TRUE(server.listen());
    server.setReplaceClient(true);
    server.holdData = true;
    server.onData("RETR", QByteArray(3000, 'x'));
    QProcess p;
    runTessaly({"get", QStringLiteral("ftp://u:p@127.0.0.1:%1/held.bin").arg(server.port()), "--timeout", "30"}, test::testFolder(), &p);
    // While it transfers: Qt's core and network libraries are there, its window libraries are not.
    ASSERT_TRUE(waitUntil([&] { return !server.received().filter("RETR").isEmpty(); }, 20000));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Network.so"));
    EXPECT_FALSE(mapped.contains("libQt6Gui.so"));
    EXPECT_FALSE(mapped.contains("libQt6Widgets.so"));
    p.kill();
    p.waitForFinished(10000);
}

namespace {

// The one sshd of the test program.
test::SshServer& sshServer()
{
    static test::SshServer server;
    if (server.port() == 0) {
        EXPECT_TRUE(server.start()) << server.why().toStdString();
    }
    return server;
}

// An sftp:// address of the test's server for an absolute path.
QString sftpUrl(const QString& path)
{
    return QStringLiteral("sftp://127.0.0.1:%1%2").arg(sshServer().port()).arg(path);
}

}  // namespace

TEST(SftpCommands, AnUnknownHostKeyIsTakenOnlyWhenAllowedAndAChangedOneNever)
{
    test::SshServer& server = sshServer();
    const QString knownHosts = test::testFolder() + "/known_hosts";
    const QStringList ls{"ls", sftpUrl(test::testFolder()), "--identity", server.clientKey(), "--known-hosts", knownHosts};
    struct Case {
        QString holds;  // what known_hosts holds before (empty: no file) and after
        bool accept;
        int exitCode;
        QString says;
        QString holdsAfter;
    };
    for (const Case& c : QList<Case>{
             {{}, false, 1, server.hostFingerprint() + "), and it was not accepted", {}},
             {{}, true, 0, "known_hosts", server.knownHostsLine()},
             {server.knownHostsLine(), false, 0, "known_hosts", server.knownHostsLine()},
             {server.knownHostsLine(true), true, 1, "has changed", server.knownHostsLine(true)},
         }) {
        QFile::remove(knownHosts);
        if (!c.holds.isEmpty())
            writeFile(knownHosts, c.holds.toUtf8());
        const ProgramRun r = runTessaly(c.accept ? ls + QStringList{"--accept-new-host-key"} : ls, test::testFolder());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(c.says) && (c.exitCode == 0 || r.err.contains(server.hostFingerprint()))) << r.err.toStdString();
        EXPECT_EQ(readFile(knownHosts), c.holdsAfter.toUtf8());
        if (c.holds.isEmpty() && !c.holdsAfter.isEmpty()) {
            EXPECT_EQ(test::notPrivate({knownHosts}), QStringList());
        }
    }
}

TEST(SftpCommands, EveryCommandMovesFilesByteForByteAndASecondMirrorMovesNothing)
{
    test::SshServer& server = sshServer();
    const QString root = test::testFolder() + "/server";
    const QString work = test::testFolder() + "/work";
    QDir().mkpath(root + "/up");
    QDir().mkpath(work);
    writeFile(work + "/known_hosts", server.knownHostsLine().toUtf8());
    const QStringList with{"--identity", server.clientKey(), "--known-hosts", work + "/known_hosts"};
    makeTree(work + "/source");
    // Large enough to be read over several sessions, also when continued.
    const QByteArray big = test::randomBytes(18 * 1024 * 1024 + 12345);
    writeFile(work + "/big.bin", big);

    ProgramRun r = runTessaly(QStringList{"put", "big.bin", sftpUrl(root + "/up/")} + with, work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(root + "/up/big.bin"), big);
    r = runTessaly(QStringList{"get", sftpUrl(root + "/up/big.bin"), "got.bin"} + with, work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(work + "/got.bin"), big);
    EXPECT_EQ(QFileInfo(work + "/got.bin").lastModified().toSecsSinceEpoch(), QFileInfo(root + "/up/big.bin").lastModified().toSecsSinceEpoch());
    // Cut short, then continued.
    writeFile(work + "/got.bin", big.left(1000000));
    r = runTessaly(QStringList{"get", sftpUrl(root + "/up/big.bin"), "got.bin", "--resume"} + with, work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(work + "/got.bin"), big);

    r = runTessaly(QStringList{"ls", sftpUrl(root + "/up")} + with, work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("%1  ").arg(big.size())) && r.out.contains("big.bin")) << r.out.toStdString();

    for (const bool reverse : {true, false}) {
        const QStringList args = reverse ? QStringList{"mirror", "--reverse", "source", sftpUrl(root + "/tree/in")}
                                         : QStringList{"mirror", sftpUrl(root + "/tree/in"), "copy", "--parallel", "3"};
        r = runTessaly(args + with, work);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("5 of 5 files moved")) << r.out.toStdString();
        EXPECT_EQ(tree(reverse ? root + "/tree/in" : work + "/copy"), tree(work + "/source"));
        r = runTessaly(args + with, work);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("0 of 0 files moved (0 bytes), 5 unchanged")) << r.out.toStdString();
    }

    // On the server: an extra tree that --delete removes without following its link out, and a
    // name that could not be a local one, which is skipped.
    QDir().mkpath(root + "/tree/in/gone/deep");
    writeFile(root + "/tree/in/gone/deep/x", "x");
    writeFile(work + "/outside.txt", "outside");
    QFile::link(work, root + "/tree/in/gone/out");
    r = runTessaly(QStringList{"mirror", "--reverse", "--delete", "source", sftpUrl(root + "/tree/in")} + with, work);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/tree/in/gone"));
    EXPECT_EQ(readFile(work + "/outside.txt"), "outside");
    writeFile(root + "/tree/in/bad\nname", "bad");
    r = runTessaly(QStringList{"mirror", sftpUrl(root + "/tree/in"), "copy"} + with, work);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("bad?name")) << r.err.toStdString();
    EXPECT_EQ(tree(work + "/copy"), tree(work + "/source"));
}

TEST(SftpCommands, TheAgentOrTheUsualKeyLogsIn)
{
    test::SshServer& server = sshServer();
    const QString home = test::testFolder() + "/home-of-user";
    writeFile(home + "/.ssh/known_hosts", server.knownHostsLine().toUtf8());
    const QString socket = test::testFolder() + "/agent.sock";
    QProcess agent;
    agent.start("ssh-agent", {"-D", "-a", socket});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 10000));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SSH_AUTH_SOCK", socket);
    QProcess add;
    add.setProcessEnvironment(env);
    add.start("ssh-add", {server.clientKey()});
    ASSERT_TRUE(add.waitForFinished(20000) && add.exitCode() == 0) << add.readAllStandardError().toStdString();
    // The agent logs in; without it, the usual key of ~/.ssh does, and without either nothing does.
    for (const int way : {0, 1, 2}) {
        if (way == 1)
            QFile::copy(server.clientKey(), home + "/.ssh/id_ed25519");
        if (way == 2)
            QFile::remove(home + "/.ssh/id_ed25519");
        const ProgramRun r = runTessaly({"ls", sftpUrl(home)}, test::testFolder(), nullptr,
                                        {{"HOME", home}, {"SSH_AUTH_SOCK", way == 0 ? socket : QString()}});
        EXPECT_EQ(r.exitCode, way == 2 ? 1 : 0) << way << r.err.toStdString();
    }
    agent.kill();
    agent.waitForFinished(5000);
}

TEST(SftpCommands, AKeyWithAPassphraseLogsInOnlyWithTheOneSavedInTheKeyring)
{
    static test::KeyringSession keyring;
    static const bool started = keyring.start();
    ASSERT_TRUE(started) << keyring.why().toStdString();
    test::SshServer& server = sshServer();
    const QString key = server.addClientKey("locked_key", "right horse");
    const QString knownHosts = test::testFolder() + "/known_hosts";
    writeFile(knownHosts, server.knownHostsLine().toUtf8());
    const QStringList ls{"ls", sftpUrl(test::testFolder()), "--identity", key, "--known-hosts", knownHosts};
    struct Case {
        QString saved;  // in the keyring for the key; empty: nothing
        int exitCode;
        QStringList says;
    };
    for (const Case& c : QList<Case>{{{}, 1, {"The key " + key + " needs its passphrase", "ssh-add"}},
                                     {"wrong horse", 1, {"needs its passphrase"}},
                                     {"right horse", 0, {"known_hosts"}}}) {
        if (!c.saved.isEmpty()) {
            ASSERT_TRUE(SshPassphrases::save(key, c.saved));
        }
        const ProgramRun r = runTessaly(ls, test::testFolder());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        for (const QString& text : c.says)
            EXPECT_TRUE((r.out + r.err).contains(text)) << text.toStdString() << "\n" << (r.out + r.err).toStdString();
    }
}

TEST(SftpCommands, APasswordLogsInByItselfOrThroughKeyboardPromptsAndEveryRefusalEndsSoon)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "sshd checks passwords only when the tests run as root";
    static test::SshServer server;
    static const bool started = server.start(test::SshServer::Logins::Passwords);
    ASSERT_TRUE(started) << server.why().toStdString();
    writeFile(server.home() + "/listed.txt", "listed");
    const QString knownHosts = test::testFolder() + "/known_hosts";
    writeFile(knownHosts, server.knownHostsLine().toUtf8());
    const QString socket = test::testFolder() + "/agent.sock";
    QProcess agent;
    agent.start("ssh-agent", {"-D", "-a", socket});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 10000));
    struct Case {
        bool keyboardOnly;  // the server takes no password, only keyboard-interactive answers
        int agentKeys;      // keys of the agent, all refused and offered first; sshd allows six tries
        QString password;
        int exitCode;
        QString says;
    };
    int agentKeys = 0;
    for (const Case& c : QList<Case>{
             {false, 0, server.password(), 0, "listed.txt"},
             {true, 0, server.password(), 0, "listed.txt"},
             {false, 0, "wrong", 1, "The server did not take the login of harbeltest"},
             {false, 2, server.password(), 0, "listed.txt"},
             {true, 2, server.password(), 0, "listed.txt"},
             {true, 2, "wrong", 1, "The server did not take the login of harbeltest"},
             {false, 7, server.password(), 1, "Too many authentication failures The server ended the login"},
         }) {
        for (; agentKeys < c.agentKeys; ++agentKeys) {
            const QString key = QStringLiteral("%1/agent_key%2").arg(test::testFolder()).arg(agentKeys);
            ASSERT_EQ(QProcess::execute("sh", {"-c", "ssh-keygen -q -t ed25519 -N '' -f \"$0\" && SSH_AUTH_SOCK=\"$1\" ssh-add -q \"$0\"", key, socket}), 0);
        }
        const QString url = QStringLiteral("sftp://%1:%2@127.0.0.1:%3%4/")
                                .arg(server.user(), c.password)
                                .arg(c.keyboardOnly ? server.keyboardOnlyPort() : server.port())
                                .arg(server.home());
        QElapsedTimer clock;
        clock.start();
        const ProgramRun r = runTessaly({"ls", url, "--known-hosts", knownHosts}, test::testFolder(), nullptr,
                                        {{"HOME", test::testFolder()}, {"SSH_AUTH_SOCK", c.agentKeys > 0 ? socket : QString()}});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.keyboardOnly << c.agentKeys << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(c.says) && !(r.out + r.err).contains(server.password())) << (r.out + r.err).toStdString();
        EXPECT_LT(clock.elapsed(), test::timeLimit(15000));
    }
    agent.kill();
    agent.waitForFinished(5000);
}
