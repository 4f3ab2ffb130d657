#include "downloader/intake/SaveRules.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace harbel;
using harbel::test::testFolder;

namespace {
SettingsStore withLastPath()
{
    SettingsStore s;
    s.LastSavePath = "/home/me/Last/old.zip";
    return s;
}
QDate fifthOfMarch()
{
    return QDate(2027, 3, 5);
}
}  // namespace

TEST(SaveRules, LastAndSameDirectory)
{
    SettingsStore s = withLastPath();
    SavePlan p = ChooseSavePath("http://host/dir/a.zip", s);
    EXPECT_EQ(p.action, SavePlan::Action::StartNow);
    EXPECT_EQ(p.path, "/home/me/Last/a.zip");

    s.record.SaveSameDir = true;
    s.record.TextSameDir = "/srv/same";
    EXPECT_EQ(ChooseSavePath("http://host/a.zip", s).path, "/srv/same/a.zip");
    s.record.TextSameDir.clear();
    EXPECT_EQ(ChooseSavePath("http://host/a.zip", s).path, "/home/me/Last/a.zip");
}

TEST(SaveRules, ByFileType)
{
    SettingsStore s = withLastPath();
    s.record.SaveFileType = true;
    EXPECT_EQ(ChooseSavePath("http://host/a.exe", s).path, "/home/me/Last/a.exe");  // empty list
    s.fileTypes = {{"zip", "/d/Zips"}, {"exe", "/d/Programs"}};
    EXPECT_EQ(ChooseSavePath("http://host/a.exe", s).path, "/d/Programs/a.exe");
    EXPECT_EQ(ChooseSavePath("http://host/a.zip", s).path, "/d/Zips/a.zip");
    EXPECT_EQ(ChooseSavePath("http://host/a.rar", s).path, "/d/Programs/a.rar");
    EXPECT_EQ(ChooseSavePath("http://host/a.ZIP", s).path, "/d/Programs/a.ZIP");
}

TEST(SaveRules, ByFileInfoMakesOneSubFolder)
{
    SettingsStore s = withLastPath();
    s.record.SaveFileInfo = true;
    s.record.ParentDir = testFolder() + "/Down";
    QDir().mkpath(s.record.ParentDir);

    s.record.UseDate = true;
    SavePlan p = ChooseSavePath("http://host/a.zip", s, fifthOfMarch);
    EXPECT_EQ(p.action, SavePlan::Action::StartNow);
    EXPECT_EQ(p.path, s.record.ParentDir + "/5-3-2027/a.zip");
    EXPECT_TRUE(QFileInfo(s.record.ParentDir + "/5-3-2027").isDir());

    s.record.UseDate = false;
    s.record.UseServer = true;
    p = ChooseSavePath("ftp://anna:secret@files.example.com/pub/a.zip", s);
    EXPECT_EQ(p.path, s.record.ParentDir + "/files.example.com/a.zip");
    EXPECT_FALSE(p.path.contains("secret"));

    s.record.UseServer = false;
    s.record.UseFileExt = true;
    EXPECT_EQ(ChooseSavePath("http://host/a.TGZ", s).path, s.record.ParentDir + "/TGZ/a.TGZ");
    // The extension is the file name's: none here, whatever dots the address holds before it.
    p = ChooseSavePath("http://www.host.com/dir/file", s);
    EXPECT_TRUE(p.path.startsWith(s.record.ParentDir + "/_/")) << p.path.toStdString();

    // A missing parent folder: the path is used anyway, nothing is created above it.
    s.record.ParentDir = testFolder() + "/missing/Down";
    p = ChooseSavePath("http://host/a.zip", s);
    EXPECT_EQ(p.action, SavePlan::Action::StartNow);
    EXPECT_FALSE(QFileInfo::exists(testFolder() + "/missing"));

    // No parent folder: queued for later under the last directory.
    s.record.ParentDir.clear();
    p = ChooseSavePath("http://host/a.zip", s);
    EXPECT_EQ(p.action, SavePlan::Action::QueueLater);
    EXPECT_EQ(p.path, "/home/me/Last/a.zip");

    // No sub-folder option chosen: neither started nor queued.
    s.record.ParentDir = testFolder() + "/Down";
    s.record.UseFileExt = false;
    EXPECT_EQ(ChooseSavePath("http://host/a.zip", s).action, SavePlan::Action::Nothing);
}

TEST(SaveRules, NamesFromTheAddressStayInTheFolder)
{
    SettingsStore s = withLastPath();
    for (const char* address : {"http://host/..", "http://host/.", "http://host/", "http://host"}) {
        const QString path = ChooseSavePath(QString::fromLatin1(address), s).path;
        EXPECT_TRUE(path.startsWith("/home/me/Last/")) << address;
        const QString name = path.mid(QStringLiteral("/home/me/Last/").size());
        EXPECT_FALSE(name.isEmpty() || name == "." || name == ".." || name.contains('/')) << address << " " << name.toStdString();
    }
    EXPECT_EQ(safeName("a/b", "x"), "a_b");
    EXPECT_EQ(safeName("..", "x"), "x");

    // Names are saved as the server means them, and decoding never opens a way out of the folder.
    EXPECT_EQ(ChooseSavePath("http://host/my%20file.bin", s).path, "/home/me/Last/my file.bin");
    EXPECT_EQ(nameFromAddress("ftp://host/d/%C3%BCber.bin", "x"), QString::fromUtf8("\xC3\xBC" "ber.bin"));
    EXPECT_EQ(nameFromAddress("http://host/%2E%2E", "x"), "x");
    EXPECT_EQ(nameFromAddress("http://host/..%2F..%2Fetc%2Fpasswd", "x"), ".._.._etc_passwd");
    EXPECT_EQ(nameFromAddress("http://host/a%0Ab.bin", "x"), "a_b.bin");
}
