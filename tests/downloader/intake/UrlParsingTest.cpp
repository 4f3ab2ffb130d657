#include "downloader/intake/UrlParsing.h"

#include "common/prompts/ScriptedPrompts.h"
#include "downloader/settings/DownloadSettings.h"

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

using namespace harbel;

namespace {

class UrlParsing : public ::testing::Test {
protected:
    void SetUp() override { SettingsStore::instance().logins.clear(); }
    void TearDown() override { SettingsStore::instance().logins.clear(); }
};

}  // namespace

TEST_F(UrlParsing, HttpAddressSplitsIntoServerPortAndPath)
{
    const UrlFields f = splitURL("http://host/dir/file.zip");
    EXPECT_TRUE(f.HTTPMODE);
    EXPECT_FALSE(f.FTPMODE);
    EXPECT_EQ(f.strServer, "host");
    EXPECT_EQ(f.intPort, 80);
    EXPECT_EQ(f.strFile, "dir/file.zip");
    EXPECT_EQ(f.strFilePath, "/dir/file.zip");
    EXPECT_EQ(f.strUserName, "");
    EXPECT_EQ(f.strPassword, "");

    const UrlFields p = splitURL("http://host:8080/a b.zip");
    EXPECT_EQ(p.intPort, 8080);
    EXPECT_EQ(p.strFile, "a%20b.zip");
    EXPECT_EQ(GetFileName("http://host:8080/a b.zip"), "a b.zip");
    EXPECT_EQ(GetServerName("http://host:8080/a b.zip"), "host:8080");

    const UrlFields bare = splitURL("http://host");
    EXPECT_EQ(bare.strServer, "host");
    EXPECT_EQ(bare.strFile, "");
    EXPECT_EQ(GetFileName("http://host"), "");

    // The query and the fragment are no part of the name; the request keeps the query.
    EXPECT_EQ(GetFileName("http://host/get.php?id=3"), "get.php");
    // Every TCP port is taken; a port that is none gives 0, so the connection fails in the usual way.
    EXPECT_EQ(splitURL("http://host:40000/x.zip").intPort, 40000);
    EXPECT_EQ(splitURL("http://host:70000/x.zip").intPort, 0);
    EXPECT_EQ(splitURL("http://host:abc/x.zip").intPort, 0);
}

TEST_F(UrlParsing, FtpAddressCarriesItsLoginOrTheAnonymousOne)
{
    const QString password = "p:ss@w0rd-that-is-long";
    const UrlFields f = splitURL("ftp://someone:" + password.left(4) + "@host:2121/pub/x.tar.gz");
    EXPECT_TRUE(f.FTPMODE);
    EXPECT_FALSE(f.HTTPMODE);
    EXPECT_EQ(f.strServer, "host");
    EXPECT_EQ(f.intPort, 2121);
    EXPECT_EQ(f.strUserName, "someone");
    EXPECT_EQ(f.strPassword, "p:ss");
    EXPECT_EQ(f.strFilePath, "pub/x.tar.gz");
    EXPECT_EQ(GetServerName("ftp://someone:pw@host:2121/pub/x.tar.gz"), "host:2121");

    const UrlFields a = splitURL("ftp://host/x.zip");
    EXPECT_EQ(a.strUserName, "anonymous");
    EXPECT_EQ(a.strPassword, QString::fromLatin1(kAnonymousPassword));
    EXPECT_EQ(a.intPort, 21);
    EXPECT_EQ(a.strFilePath, "x.zip");

    // Credentials without ":" give an empty login.
    const UrlFields n = splitURL("ftp://justme@host/x.zip");
    EXPECT_EQ(n.strUserName, "");
    EXPECT_EQ(n.strPassword, "");

    // Printed addresses never show the password, wherever an "@" or ":" stands.
    EXPECT_EQ(addressForDisplay("ftps://me:s3:cr@t@host:21/a@b.zip"), "ftps://me:*password*@host:21/a@b.zip");
    EXPECT_EQ(addressForDisplay("ftp://justme@host/x.zip"), "ftp://justme@host/x.zip");
    EXPECT_EQ(addressForDisplay("http://host:8080/p:q@r"), "http://host:8080/p:q@r");
}

TEST_F(UrlParsing, ModeAndEmbeddedAddresses)
{
    // The scheme alone decides the protocol, whatever the address holds after it.
    EXPECT_TRUE(splitURL("ftp://host/go?to=http://x/y.zip").FTPMODE);

    const UrlFields e = splitURL("res://shdoclang.dll/navcancl.htm#http://host/f.exe");
    EXPECT_TRUE(e.HTTPMODE);
    EXPECT_EQ(e.strServer, "host");
    EXPECT_EQ(e.strFile, "f.exe");
    EXPECT_EQ(GetFileName("res://shdoclang.dll/navcancl.htm#http://host/f.exe"), "f.exe");

    const UrlFields local = splitURL("C:\\saved\\page.htm#ftp://host/pub/f.zip");
    EXPECT_TRUE(local.FTPMODE);
    EXPECT_EQ(local.strServer, "host");
    EXPECT_EQ(local.strFilePath, "pub/f.zip");
}

TEST_F(UrlParsing, SecureAddressesAskForTlsOnTheirOwnDefaultPorts)
{
    const UrlFields h = splitURL("HTTPS://host/dir/file.zip");
    EXPECT_TRUE(h.HTTPMODE);
    EXPECT_TRUE(h.TLS);
    EXPECT_EQ(h.strServer, "host");
    EXPECT_EQ(h.intPort, 443);
    EXPECT_EQ(h.strFile, "dir/file.zip");
    EXPECT_EQ(h.strFilePath, "/dir/file.zip");
    EXPECT_EQ(h.strUserName, "");
    EXPECT_EQ(splitURL("https://host:8443/a b.zip").intPort, 8443);
    EXPECT_EQ(GetServerName("https://host:8443/a b.zip"), "host:8443");
    EXPECT_EQ(GetFileName("https://host:8443/a b.zip"), "a b.zip");
    EXPECT_FALSE(splitURL("http://host/x.zip").TLS);
    // A redirection's address keeps the blank after "Location:".
    EXPECT_TRUE(splitURL(" https://host/x.zip").TLS);

    const UrlFields f = splitURL("ftps://me:pw@host/pub/x.tar.gz");
    EXPECT_TRUE(f.FTPMODE);
    EXPECT_TRUE(f.TLS);
    EXPECT_EQ(f.intPort, 21);
    EXPECT_EQ(f.strUserName, "me");
    EXPECT_EQ(f.strPassword, "pw");
    EXPECT_EQ(f.strFilePath, "pub/x.tar.gz");
    EXPECT_EQ(splitURL("ftps://host:990/x.zip").intPort, 990);
    EXPECT_EQ(splitURL("ftps://host/x.zip").strUserName, "anonymous");
    EXPECT_FALSE(splitURL("ftp://host/x.zip").TLS);

    // The scheme of the address decides TLS, not one written in its path.
    const UrlFields mixed = splitURL("ftp://host/go?to=https://x/y.zip");
    EXPECT_TRUE(mixed.FTPMODE);
    EXPECT_FALSE(mixed.TLS);
    EXPECT_EQ(mixed.intPort, 21);
    EXPECT_TRUE(splitURL("https://host/go?to=ftp://x/y.zip").TLS);

    const UrlFields carried = splitURL("res://shdoclang.dll/navcancl.htm#https://host/f.exe");
    EXPECT_TRUE(carried.HTTPMODE);
    EXPECT_TRUE(carried.TLS);
    EXPECT_EQ(carried.strServer, "host");
    EXPECT_EQ(carried.intPort, 443);

    EXPECT_TRUE(isDownloadScheme("Https://h/x"));
    EXPECT_TRUE(isDownloadScheme("FTPS://h/x"));
    EXPECT_TRUE(isDownloadScheme("SFTP://h/x"));
    EXPECT_FALSE(isDownloadScheme("scp://h/x"));
    EXPECT_TRUE(isBareScheme("sftp://"));
    EXPECT_TRUE(isBareScheme("HTTPS://"));
    EXPECT_FALSE(isBareScheme("https://h"));
}

TEST_F(UrlParsing, SftpAddressesReadAsSshToolsReadThem)
{
    struct Case {
        const char* address;
        const char* user;
        const char* password;
        quint16 port;
        const char* path;
    };
    for (const Case& c : {Case{"sftp://me@host/srv/a%20b.iso", "me", "", 22, "/srv/a b.iso"},
                          Case{"SFTP://me:p%40ss@host:2222/~/docs/x.tar", "me", "p@ss", 2222, "docs/x.tar"},
                          Case{"sftp://[::1]/x.bin", "", "", 22, "/x.bin"}}) {
        const UrlFields f = splitURL(c.address);
        EXPECT_TRUE(f.SFTP && f.FTPMODE && !f.HTTPMODE && !f.TLS) << c.address;
        EXPECT_EQ(f.strUserName, c.user) << c.address;
        EXPECT_EQ(f.strPassword, c.password) << c.address;
        EXPECT_EQ(f.intPort, c.port) << c.address;
        EXPECT_EQ(f.strFilePath, c.path) << c.address;
    }
    EXPECT_FALSE(splitURL("ftp://host/x").SFTP);
}

TEST_F(UrlParsing, SiteLoginsMatchTheServerExactly)
{
    SettingsStore::instance().logins = {{"Host", "upper", "x"}, {"host", "me", ""}, {"host", "second", "y"}};
    const UrlFields f = splitURL("ftp://host/x.zip");
    EXPECT_EQ(f.strUserName, "me");
    EXPECT_EQ(f.strPassword, "");
    EXPECT_EQ(GetSiteLogin("HOST"), std::make_pair(QString(), QString()));
    EXPECT_EQ(splitURL("http://Host/x.zip").strUserName, "upper");
}

TEST_F(UrlParsing, TypedAddressesAreValidated)
{
    ScriptedPrompts prompts;
    QStringList unexpected;
    prompts.setUnexpectedHandler([&](const QString& why) { unexpected << why; });
    Prompts::setInstance(&prompts);
    for (int i = 0; i < 5; ++i)
        prompts.answer(MsgAnswer::Ok);

    EXPECT_TRUE(ValidateTypedURL("HTTP://host/file.zip"));
    EXPECT_TRUE(ValidateTypedURL("https://host/file.zip"));
    EXPECT_TRUE(ValidateTypedURL("FTPS://host/file.zip"));
    EXPECT_TRUE(ValidateTypedURL("sftp://me@host:2222/file.zip"));
    EXPECT_TRUE(prompts.records().isEmpty());

    EXPECT_FALSE(ValidateTypedURL("www.host.com/file.zip"));
    EXPECT_EQ(prompts.last().text, "Invalid URL");
    EXPECT_EQ(prompts.last().icon, MsgIcon::Exclamation);
    EXPECT_FALSE(ValidateTypedURL("ftp://"));
    EXPECT_EQ(prompts.last().text, "Invalid URL");
    EXPECT_FALSE(ValidateTypedURL("https://"));
    EXPECT_EQ(prompts.last().text, "Invalid URL");
    EXPECT_FALSE(ValidateTypedURL("sftp://"));
    EXPECT_EQ(prompts.last().text, "Invalid URL");

    // Any name is taken: the server may name the file. An address without a host is not.
    for (const char* taken : {"http://host", "http://host/get.php?id=3", "http://host/a.b/file"})
        EXPECT_TRUE(ValidateTypedURL(taken)) << taken;
    EXPECT_FALSE(ValidateTypedURL("http:///file.zip"));
    EXPECT_EQ(prompts.last().text, "Invalid URL");
    EXPECT_TRUE(unexpected.isEmpty());
    Prompts::setInstance(nullptr);

    EXPECT_TRUE(IsValidExt("zip*"));
    for (const char* bad : {"a:b", "a?", "a|", "a\"", "a<", "a>", "a/", "a\\"})
        EXPECT_FALSE(IsValidExt(bad)) << bad;
}
