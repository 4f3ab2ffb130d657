// Passwords in a real Secret Service (gnome-keyring-daemon on a private bus): what the dialogs
// save lands in the keyring under its program, kind and key, the files of the application folder
// keep only a marker, and a connection with a saved profile logs in with the keyring's password.

#include "common/platform/AppFolder.h"
#include "common/platform/CRegister.h"
#include "common/platform/SecretStore.h"
#include "common/prompts/ScriptedPrompts.h"
#include "common/support/ShiftCode.h"
#include "downloader/main/DownloadRow.h"
#include "downloader/main/DownloadWindows.h"
#include "downloader/main/History.h"
#include "downloader/main/frmSettings.h"
#include "downloader/settings/DownloadSettings.h"
#include "ftpclient/config/FirewallSettings.h"
#include "ftpclient/config/frmConnectionInfo.h"
#include "ftpclient/config/frmOptions.h"
#include "ftpclient/window/TessalyMain.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TinyProxy.h"

#include <QDirIterator>
#include <QFileInfo>

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

#include <functional>

namespace harbel::test {

using tessaly::frmConnectionInfo;
using tessaly::frmOptions;

namespace {

// One keyring for this whole program: the keyring library keeps its bus connection.
KeyringSession& keyring()
{
    static KeyringSession session;
    static const bool started = session.start();
    EXPECT_TRUE(started) << session.why().toStdString();
    return session;
}

// Every file under the folders that holds the text.
QStringList filesHolding(const QStringList& folders, const QString& text)
{
    QStringList found;
    const auto check = [&](const QString& path) {
        if (readFile(path).contains(text.toUtf8()))
            found << path;
    };
    for (const QString& folder : folders) {
        if (QFileInfo(folder).isFile())
            check(folder);
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            check(it.next());
    }
    return found;
}

// Waits until the dialog's keyring work (its check, its saving) has been answered.
void settle(const KeyringNotice& notice)
{
    EXPECT_TRUE(waitUntil([&] { return !notice.pending(); }, 15000));
}

class Keyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(&keyring(), nullptr);
        prompts.setUnexpectedHandler([](const QString& why) { ADD_FAILURE() << "unexpected prompt: " << why.toStdString(); });
        Prompts::setInstance(&prompts);
        SettingsStore::instance().LoadSettings();
        SettingsStore::instance().logins.clear();
    }
    void TearDown() override { Prompts::setInstance(nullptr); }

    QStringList folders() const
    {
        return {AppFolder::path(), qEnvironmentVariable("HARBEL_REGISTRY"), testFolder() + "/config"};
    }

    ScriptedPrompts prompts;
};

void saveProfile(const QString& name, const QString& user, const QString& password, quint16 port)
{
    frmConnectionInfo d;
    d.Form_Load();
    d.cmdNewSite_Click();
    d.txtProfileName.setText(name);
    d.txtHost.setText("127.0.0.1");
    d.txtUserName.setText(user);
    d.txtPassword.setText(password);
    d.txtPort.setText(QString::number(port));
    d.cmdSaveSite_Click();
    settle(d.keyring);
}

}  // namespace

TEST_F(Keyring, EveryKeptPasswordGoesToTheKeyringAndNoFileHoldsIt)
{
    QStringList autoTypes;
    const struct {
        const char* entry;
        QString password;
        std::function<void(const QString&)> save;
        std::function<QString()> readBack;
    } cases[] = {
        {"Pellanor proxy \"proxy.test\"", "Pr0xySecret",
         [](const QString& pw) {
             frmSettings dialog;
             dialog.Form_Load();
             dialog.txtProxyServer.setText("proxy.test");
             dialog.txtPass.setText(pw);
             dialog.field_Change();
             dialog.cmdOK_Click();
             settle(dialog.keyring);
         },
         [] {
             SettingsStore::instance().LoadSettings();
             return SettingsStore::instance().record.UserPass;
         }},
        {"Pellanor site login \"amy@ftp.example\"", "hunter2",
         [](const QString& pw) {
             frmSettings dialog;
             dialog.Form_Load();
             dialog.txtLoginServer.setText("ftp.example");
             dialog.txtLoginUsername.setText("amy");
             dialog.txtLoginPassword.setText(pw);
             dialog.field_Change();
             dialog.cmdLoginAdd_Click();
             dialog.cmdOK_Click();
             settle(dialog.keyring);
         },
         [] {
             SettingsStore s;
             s.LoadfromINI();
             return s.logins.value(0).password;
         }},
        {"Tessaly profile \"loopback\"", "s3cr3t", [](const QString& pw) { saveProfile("loopback", "tess", pw, 21); },
         [] { return frmConnectionInfo::readProfile(frmConnectionInfo::privateFolder() + "/loopback.Profile").password; }},
        {"Tessaly firewall \"password\"", "F1rewall",
         [&autoTypes](const QString& pw) {
             frmOptions options(autoTypes);
             options.Form_Load();
             options.txtFirewallPassword.setText(pw);
             options.cmdSave_Click();
             settle(options.keyring);
         },
         [] { return tessaly::FirewallSettings::load().password; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        c.save(c.password);
        bool found = false;
        EXPECT_EQ(keyring().lookup(c.entry, &found), c.password);
        EXPECT_TRUE(found);
        EXPECT_EQ(filesHolding(folders(), c.password), QStringList());
        EXPECT_FALSE(filesHolding(folders(), SecretStore::marker()).isEmpty());
        EXPECT_EQ(c.readBack(), c.password);
    }

    // A proxy server changed and a login deleted take their passwords out of the keyring.
    frmSettings dialog;
    dialog.Form_Load();
    dialog.txtProxyServer.setText("other-proxy.test");
    dialog.txtPass.setText("Pr0xySecret");
    ASSERT_EQ(dialog.lstLogin.count(), 1);
    dialog.lstLogin.rows().first()->setSelected(true);
    dialog.cmdLoginDelete_Click();
    dialog.field_Change();
    dialog.cmdOK_Click();
    settle(dialog.keyring);
    for (const char* gone : {"Pellanor proxy \"proxy.test\"", "Pellanor site login \"amy@ftp.example\""}) {
        bool found = true;
        keyring().lookup(gone, &found);
        EXPECT_FALSE(found) << gone;
    }
    EXPECT_EQ(keyring().lookup("Pellanor proxy \"other-proxy.test\""), "Pr0xySecret");
}

TEST_F(Keyring, ADialogSavesThroughTheEventLoopAndSaysSoMeanwhile)
{
    QStringList autoTypes;
    frmSettings settings;
    frmOptions options(autoTypes);
    frmConnectionInfo site;
    const struct {
        const char* entry;
        Form& form;
        KeyringNotice& notice;
        Button& save;
        std::function<void()> load;
        std::function<void()> typeAndSave;
        bool closes;
    } cases[] = {
        {"Pellanor proxy \"async.test\"", settings, settings.keyring, settings.cmdOK, [&] { settings.Form_Load(); },
         [&] {
             settings.txtProxyServer.setText("async.test");
             settings.txtPass.setText("As1nc");
             settings.cmdOK_Click();
         }, true},
        {"Tessaly firewall \"password\"", options, options.keyring, options.cmdSave, [&] { options.Form_Load(); },
         [&] { options.txtFirewallPassword.setText("As1nc"); options.cmdSave_Click(); }, true},
        {"Tessaly profile \"async\"", site, site.keyring, site.cmdSaveSite, [&] { site.Form_Load(); },
         [&] {
             site.cmdNewSite_Click();
             site.txtProfileName.setText("async");
             site.txtHost.setText("127.0.0.1");
             site.txtPassword.setText("As1nc");
             site.cmdSaveSite_Click();
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        c.load();
        c.form.Show();
        // The check has not answered yet: the dialog says so, and its button waits.
        EXPECT_TRUE(c.notice.pending());
        EXPECT_EQ(c.notice.lblKeyring.Caption(), "Checking the keyring...");
        EXPECT_FALSE(c.save.Enabled());
        settle(c.notice);
        EXPECT_FALSE(c.notice.lblKeyring.Visible());  // a keyring answers: nothing to say

        // The click returns at once; the keyring's answer comes on the event loop.
        c.typeAndSave();
        EXPECT_TRUE(c.notice.pending());
        EXPECT_TRUE(c.form.Visible());
        EXPECT_TRUE(c.notice.lblKeyring.Visible());
        EXPECT_EQ(c.notice.lblKeyring.Caption(), "Saving the password in the keyring...");
        EXPECT_FALSE(c.save.Enabled());
        settle(c.notice);
        EXPECT_EQ(keyring().lookup(c.entry), "As1nc");
        EXPECT_EQ(filesHolding(folders(), "As1nc"), QStringList());
        EXPECT_EQ(c.form.Visible(), !c.closes);
        EXPECT_FALSE(c.notice.lblKeyring.Visible());
    }
    EXPECT_TRUE(site.cmdSaveSite.Enabled());
    EXPECT_EQ(site.lblStatus.Caption(), "Profile Saved: async");
}

TEST_F(Keyring, AConnectionWithASavedProfileLogsInWithTheKeyringsPassword)
{
    const QString root = testFolder() + "/server";
    QDir().mkpath(root);
    writeFile(root + "/hello.txt", "hi");
    PyFtpServer::Options options;
    options.password = "s3cr3t";
    PyFtpServer server(root, options);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    saveProfile("loopback", "tess", "s3cr3t", server.port());
    ASSERT_EQ(keyring().lookup("Tessaly profile \"loopback\""), "s3cr3t");

    tessaly::frmMain form;
    ASSERT_TRUE(form.Form_Load());
    prompts.answerForm([](Form& f) {
        auto& d = static_cast<frmConnectionInfo&>(f);
        d.TabProfiles.setSelectedIndex(1);
        d.TabProfiles_Click();
        d.tvlPrivate_NodeClick(1);
        EXPECT_EQ(d.txtPassword.Text(), "s3cr3t");
        d.cmdConnect_Click();
    });
    form.ConnectToSite();
    ASSERT_EQ(form.xFtp.State(), 2) << form.lblStatus.Caption().toStdString();
    form.CloseSession();
}

TEST_F(Keyring, PasswordsOfAnOlderVersionMoveToTheKeyringAtTheFirstStart)
{
    // An application folder as the previous version left it: plain and scrambled passwords.
    CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, QString::fromLatin1(kSettingsKey), "ProxyServer", "proxy.test");
    CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, QString::fromLatin1(kSettingsKey), "UserPass", "Pr0xySecret");
    tessaly::saveSetting("Firewall Password", "F1rewall");
    writeFile(SettingsStore::settingsIniPath(), "/a/b.zip\r\nLogins:\r\nftp.example\r\namy\r\n" + ShiftEncode(QString("hunter2")) + "\r\n");
    const QString profile = frmConnectionInfo::privateFolder() + "/loopback.Profile";
    QDir().mkpath(frmConnectionInfo::privateFolder());
    writeFile(profile, "[PROFILE]\nsname=loopback\nadresa=127.0.0.1\nID=" + ShiftEncode(QString("tess")) + "\npass="
                           + ShiftEncode(QString("s3cr3t")) + "\nport=21\n");

    // What the programs read at their start.
    SettingsStore::instance().LoadSettings();
    SettingsStore pellanor;
    pellanor.LoadfromINI();
    const tessaly::FirewallSettings firewall = tessaly::FirewallSettings::load();
    const frmConnectionInfo::Profile site = frmConnectionInfo::readProfile(profile);

    const struct {
        const char* entry;
        QString password;
        QString readAtStart;
    } cases[] = {{"Pellanor proxy \"proxy.test\"", "Pr0xySecret", SettingsStore::instance().record.UserPass},
                 {"Pellanor site login \"amy@ftp.example\"", "hunter2", pellanor.logins.value(0).password},
                 {"Tessaly firewall \"password\"", "F1rewall", firewall.password},
                 {"Tessaly profile \"loopback\"", "s3cr3t", site.password}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(c.readAtStart, c.password);
        EXPECT_EQ(keyring().lookup(c.entry), c.password);
        EXPECT_EQ(filesHolding(folders(), c.password), QStringList());
        EXPECT_EQ(filesHolding(folders(), QString::fromLatin1(ShiftEncode(c.password))), QStringList());
    }
    // Read again, from the keyring this time.
    SettingsStore again;
    again.LoadfromINI();
    EXPECT_EQ(again.logins.value(0).password, "hunter2");
    EXPECT_EQ(frmConnectionInfo::readProfile(profile).password, "s3cr3t");
}

// Kept by an earlier run, so this one has to ask the keyring for it; the proxy's with its settings.
void keptEarlier(const QString& entry, const QString& password)
{
    ASSERT_EQ(SecretStore::instance().writeNow(entry, password), SecretStore::Status::Ok) << entry.toStdString();
}

void proxyKeptEarlier(const QString& server, quint16 port, const QString& password)
{
    for (const auto& [name, value] : {std::pair{"UseProxy", QString("1")}, {"LoginProxy", QString("1")}, {"UsePass", QString("1")},
                                      {"ProxyServer", server}, {"ProxyPort", QString::number(port)}, {"UserID", QString("pellanor")},
                                      {"UserPass", SecretStore::marker()}, {"PromptDone", QString("0")}})
        CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, QString::fromLatin1(kSettingsKey), name, value);
    keptEarlier("Pellanor proxy \"" + server + "\"", password);
}

TEST_F(Keyring, ADialogOpensWhileTheKeyringHoldsItsAnswerAndFillsThePasswordWhenItComes)
{
    proxyKeptEarlier("held.test", 8080, "H3ldProxy");
    tessaly::saveSetting("Firewall Use", "1");
    tessaly::saveSetting("Firewall Password", SecretStore::marker());
    keptEarlier("Tessaly firewall \"password\"", "H3ldFirewall");
    writeFile(frmConnectionInfo::privateFolder() + "/held.Profile", "[PROFILE]\nsname=held\npass=" + SecretStore::marker().toUtf8() + "\n");
    keptEarlier("Tessaly profile \"held\"", "H3ldProfile");

    QStringList autoTypes;
    frmSettings settings;
    frmOptions options(autoTypes);
    frmConnectionInfo site;
    const struct {
        QString password;
        KeyringNotice& notice;
        TextBox& field;
        Button& ok;
        bool okOnceFilled;  // the options' Save waits for a change of the user's, which a fill is not
        std::function<void()> open;
    } cases[] = {
        {"H3ldProxy", settings.keyring, settings.txtPass, settings.cmdOK, true, [&] { settings.Form_Load(); }},
        {"H3ldFirewall", options.keyring, options.txtFirewallPassword, options.cmdSave, false, [&] { options.Form_Load(); }},
        {"H3ldProfile", site.keyring, site.txtPassword, site.cmdConnect, true, [&] { site.Form_Load(); site.tvlPrivate_NodeClick(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        ASSERT_TRUE(keyring().hold()) << keyring().why().toStdString();
        // Opens while the keyring has not answered: a nested wait would sit here until the bus gave up.
        c.open();
        EXPECT_EQ(c.field.Text(), "");
        EXPECT_FALSE(c.field.Enabled() || c.ok.Enabled());
        EXPECT_EQ(c.field.PlaceholderText(), "Reading the keyring...");
        keyring().release();
        settle(c.notice);
        EXPECT_EQ(c.field.Text(), c.password);
        EXPECT_TRUE(c.field.Enabled() && c.field.PlaceholderText().isEmpty());
        EXPECT_EQ(c.ok.Enabled(), c.okOnceFilled);
    }
    EXPECT_TRUE(options.Form_QueryUnload());  // filled in, not changed: closing asks nothing
}

TEST_F(Keyring, ADownloadWaitsForItsProxyPasswordWhileTheWindowGoesOnThenRuns)
{
    NginxServer nginx(testFolder() + "/nginx");
    ASSERT_TRUE(nginx.start()) << nginx.why().toStdString();
    TinyProxy proxy(testFolder() + "/proxy");
    proxy.setCredentials("pellanor", "Pr0xyHeld");
    ASSERT_TRUE(proxy.start()) << proxy.why().toStdString();
    const QByteArray content = randomBytes(200000);
    writeFile(nginx.root() + "/held.bin", content);
    proxyKeptEarlier("127.0.0.1", proxy.port(), "Pr0xyHeld");
    const QString folder = testFolder();

    // The window's start: the settings are there at once, the password when the keyring answers.
    ASSERT_TRUE(keyring().hold()) << keyring().why().toStdString();
    SettingsStore::instance().LoadSettings(SettingsStore::PasswordReads::Later);
    DownloadWindows windows;
    frmDownload* runs = windows.DownloadNow(nginx.url("held.bin"), folder + "/runs.bin", -1);
    frmDownload* paused = windows.DownloadNow(nginx.url("held.bin"), folder + "/paused.bin", -1);
    ASSERT_TRUE(runs && paused);
    paused->cmdPause_Click();
    waitUntil([] { return false; }, 300);  // the event loop runs on meanwhile
    EXPECT_EQ(runs->job().progress().status, "Reading the keyring...");
    keyring().release();

    ASSERT_TRUE(waitUntil([&] { return runs->isCompleted(); }, 30000)) << runs->lblStatus.Caption().toStdString();
    EXPECT_TRUE(readFile(folder + "/runs.bin") == content);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(paused->job().progress().state, Progress::State::Paused);
    EXPECT_FALSE(QFile::exists(folder + "/paused.bin"));
}

TEST_F(Keyring, HistoryKeepsAnAddressWithoutItsPasswordAndItsDownloadStillLogsIn)
{
    writeFile(testFolder() + "/server/hello.txt", "hi");
    PyFtpServer::Options options;
    options.password = "Hist0ry";
    PyFtpServer server(testFolder() + "/server", options);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, QString::fromLatin1(kSettingsKey), "PromptDone", "0");
    SettingsStore::instance().LoadSettings();
    const QString record = QString("/down/hello.txt\r\n0%\r\n\r\n\r\nNot Downloaded\r\nftp://tess:Hist0ry@127.0.0.1:%1/hello.txt\r\n\r\n")
                               .arg(server.port());
    struct Lists final : Form {
        Lists() : Form("frmMain") {}
        ListView lstMain{*this, "lstMain"};
        ListView lstComplete{*this, "lstComplete"};
    };
    for (const bool writtenBefore : {false, true}) {
        SCOPED_TRACE(writtenBefore ? "written by an older version" : "written now");
        if (writtenBefore) {
            writeFile(History::path(), (record + "Complete List\r\nFinish History\r\n").toUtf8());
        } else {
            Lists lists;
            setEntry(*lists.lstMain.Add({}, DownloadRow::kQueueIcon), QueueEntry::fromLines(record.split("\r\n").mid(0, 7), false));
            ASSERT_TRUE(History::SaveHistory(lists.lstMain, lists.lstComplete));
            EXPECT_FALSE(readFile(History::path()).contains("Hist0ry"));
            EXPECT_TRUE(waitUntil([] { return keyring().lookup("Pellanor site login \"tess@127.0.0.1\"") == "Hist0ry"; }, 10000));
        }
        Lists loaded;
        ASSERT_TRUE(History::LoadHistory(loaded.lstMain, loaded.lstComplete));
        ASSERT_EQ(loaded.lstMain.count(), 1);
        DownloadWindows windows;
        const QString saved = testFolder() + (writtenBefore ? "/before.txt" : "/now.txt");
        frmDownload* job = windows.DownloadNow(entryOf(*loaded.lstMain.at(0)).address, saved, -1);
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(waitUntil([&] { return job->isCompleted(); }, 20000)) << job->lblStatus.Caption().toStdString();
        EXPECT_EQ(readFile(saved), "hi");
    }
}

}  // namespace harbel::test
