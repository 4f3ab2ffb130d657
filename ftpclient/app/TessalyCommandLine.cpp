#include "ftpclient/app/TessalyCommandLine.h"

#include <QFile>

namespace harbel::tessaly {

QString tessalyUsage()
{
    return QStringLiteral(
        "Usage: tessaly [OPTION]\n"
        "       tessaly get URL [LOCAL] [OPTIONS]\n"
        "       tessaly put LOCAL URL [OPTIONS]\n"
        "       tessaly mirror URL LOCALDIR [--delete] [OPTIONS]\n"
        "       tessaly mirror --reverse LOCALDIR URL [--delete] [OPTIONS]\n"
        "       tessaly ls URL [OPTIONS]\n"
        "Harbel FTP client.\n"
        "\n"
        "Without a command, opens the two-pane main window.\n"
        "\n"
        "  -h, --help     show this help and exit (needs no display)\n"
        "  --version      show the version and exit\n"
        "\n"
        "Commands (need no display):\n"
        "  get URL [LOCAL]  download the file URL names into LOCAL, a file or an\n"
        "                 existing folder (default: the current folder)\n"
        "  put LOCAL URL  upload the file LOCAL to URL; a URL that ends with \"/\"\n"
        "                 names the folder it goes into, under its own name\n"
        "  mirror URL LOCALDIR  make LOCALDIR a copy of the server's folder tree:\n"
        "                 only files that differ in size or time are moved, and\n"
        "                 they keep the source's time, so a second run moves nothing\n"
        "  mirror --reverse LOCALDIR URL  the same from the local folder tree to the\n"
        "                 server (-R for short)\n"
        "  ls URL         list the server's folder (or the one file) URL names\n"
        "\n"
        "  URL is ftp://[USER[:PASSWORD]@]HOST[:PORT]/PATH, or ftps:// for FTP over\n"
        "  TLS (explicit, on port 21 unless given); the user and password are\n"
        "  percent-decoded (%40 for \"@\"). The path goes from the folder the login\n"
        "  lands in, as with curl and lftp; one that begins with \"//\" (ftp://HOST//srv)\n"
        "  goes from the server's root.\n"
        "  Without a user the login is anonymous. A user without a password is an\n"
        "  error: the password is never asked for.\n"
        "  sftp://[USER[:PASSWORD]@]HOST[:PORT]/PATH is SFTP over SSH (port 22\n"
        "  unless given); its path goes from the server's root, or from the login\n"
        "  folder when it begins with \"~/\" (sftp://HOST/~/file), as with curl.\n"
        "  The login tries the key of --identity, the keys of ssh-agent, the usual\n"
        "  keys of ~/.ssh (id_ed25519, id_ecdsa, id_rsa; one with a passphrase is\n"
        "  used through the agent, or with its passphrase saved in the keyring from\n"
        "  Pellanor's window), then the password. Without a user the login is the\n"
        "  local user's name.\n"
        "\n"
        "Options of the commands:\n"
        "  --password-file FILE  take the password from the first line of FILE (so\n"
        "                 that it is not shown in the list of processes)\n"
        "  --passive      open data connections from this side (PASV; the default)\n"
        "  --active       let the server open them (PORT)\n"
        "  --parallel N   move files over N connections at once, 1 to 10 (default:\n"
        "                 1 for get and put, 2 for mirror)\n"
        "  --resume       get, put: continue an existing file from its length\n"
        "                 instead of replacing it (the default)\n"
        "  --delete       mirror: also remove what the source does not hold, inside\n"
        "                 the target folder only; without it, an entry that is a\n"
        "                 file on one side and a folder on the other is an error\n"
        "  --identity FILE  sftp://: log in with the private key in FILE\n"
        "  --known-hosts FILE  sftp://: the known host keys (default:\n"
        "                 ~/.ssh/known_hosts); a key that differs from the one kept\n"
        "                 for the host is always refused\n"
        "  --accept-new-host-key  sftp://: take a host key the file does not hold yet\n"
        "                 and add it there (without it, such a key is refused)\n"
        "  --ca-certificate FILE  trust the certificate authorities in FILE (PEM or\n"
        "                 DER) as well as the system's, for a server with a private\n"
        "                 authority (may be given more than once); any other\n"
        "                 certificate that fails verification is refused\n"
        "  --timeout SECONDS  give up each wait for the server after SECONDS\n"
        "                 (default: 60)\n"
        "  --quiet        print nothing but errors\n"
        "  On a terminal a live progress line shows the files and bytes moved and the\n"
        "  rate; otherwise each file moved is one line. Names a listing gives that\n"
        "  could leave their folder (\"..\", \"/\", control characters) are skipped\n"
        "  with a line on standard error.\n"
        "  Exit status: 0 when everything was done, 1 when a transfer, the login or\n"
        "  a listing failed or an entry was skipped, 2 for a command-line error,\n"
        "  130 after Ctrl+C.\n"
        "\n"
        "Environment:\n"
        "  HARBEL_HOME      application folder (default ~/.local/share/Harbel)\n"
        "  HARBEL_REGISTRY  settings store file (default ~/.config/Harbel/registry.reg)\n");
}

namespace {

TessalyOptions failed(const QString& why)
{
    TessalyOptions o;
    o.mode = TessalyOptions::Mode::Error;
    o.error = QStringLiteral("tessaly: %1\nTry 'tessaly --help'.").arg(why);
    return o;
}

bool isOption(const QString& argument, QLatin1String name)
{
    return argument == name || (argument.startsWith(name) && argument.size() > name.size() && argument.at(name.size()) == u'=');
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; null when missing.
QString optionValue(const QStringList& arguments, qsizetype& i)
{
    const QString& a = arguments[i];
    if (a.contains(u'='))
        return a.section(u'=', 1);
    return i + 1 < arguments.size() ? arguments[++i] : QString();
}

}  // namespace

TessalyOptions parseTessalyArguments(const QStringList& arguments)
{
    TessalyOptions o;
    if (arguments.size() < 2)
        return o;
    static const QStringList verbs{QStringLiteral("get"), QStringLiteral("put"), QStringLiteral("mirror"), QStringLiteral("ls")};
    const QString first = arguments[1];
    if (!verbs.contains(first)) {
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            const QString& a = arguments[i];
            if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
                o.mode = TessalyOptions::Mode::Help;
                return o;
            }
            if (a == QLatin1String("--version")) {
                o.mode = TessalyOptions::Mode::Version;
                return o;
            }
            // Qt's own window options (-platform, -style, -display...) are left to Qt.
            if (a.startsWith(QLatin1String("-platform")) || a.startsWith(QLatin1String("-style"))
                || a.startsWith(QLatin1String("-display"))) {
                if (!a.contains(u'='))
                    ++i;
                continue;
            }
            if (a.startsWith(u'-'))
                return failed(QStringLiteral("unknown option '%1'").arg(a));
            return failed(QStringLiteral("unknown command '%1' (get, put, mirror or ls)").arg(a));
        }
        return o;
    }

    o.verb = first == QLatin1String("get") ? TessalyOptions::Verb::Get
        : first == QLatin1String("put")    ? TessalyOptions::Verb::Put
        : first == QLatin1String("mirror") ? TessalyOptions::Verb::Mirror
                                           : TessalyOptions::Verb::List;
    QStringList operands;
    bool activeGiven = false;
    bool passiveGiven = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            TessalyOptions help;
            help.mode = TessalyOptions::Mode::Help;
            return help;
        }
        if (a == QLatin1String("--")) {
            operands += arguments.mid(i + 1);
            break;
        }
        if (a == QLatin1String("--active") || a == QLatin1String("--passive")) {
            (a == QLatin1String("--active") ? activeGiven : passiveGiven) = true;
            o.passive = a == QLatin1String("--passive");
        } else if (a == QLatin1String("--resume")) {
            o.resume = true;
        } else if (a == QLatin1String("--reverse") || a == QLatin1String("-R")) {
            o.reverse = true;
        } else if (a == QLatin1String("--delete")) {
            o.deleteExtra = true;
        } else if (a == QLatin1String("--quiet") || a == QLatin1String("-q")) {
            o.quiet = true;
        } else if (isOption(a, QLatin1String("--parallel"))) {
            bool ok = false;
            o.parallel = optionValue(arguments, i).toInt(&ok);
            if (!ok || o.parallel < 1 || o.parallel > TessalyOptions::kMaxParallel)
                return failed(QStringLiteral("option '--parallel' needs a number from 1 to %1").arg(TessalyOptions::kMaxParallel));
        } else if (isOption(a, QLatin1String("--timeout"))) {
            bool ok = false;
            o.timeout = optionValue(arguments, i).toInt(&ok);
            if (!ok || o.timeout < 1)
                return failed(QStringLiteral("option '--timeout' needs a whole number of seconds, 1 or more"));
        } else if (isOption(a, QLatin1String("--ca-certificate"))) {
            const QString file = optionValue(arguments, i);
            if (file.isEmpty())
                return failed(QStringLiteral("option '--ca-certificate' needs a file"));
            o.caCertificates.append(file);
        } else if (isOption(a, QLatin1String("--password-file"))) {
            o.passwordFile = optionValue(arguments, i);
            if (o.passwordFile.isEmpty())
                return failed(QStringLiteral("option '--password-file' needs a file"));
        } else if (isOption(a, QLatin1String("--identity"))) {
            o.identity = optionValue(arguments, i);
            if (o.identity.isEmpty())
                return failed(QStringLiteral("option '--identity' needs a file"));
        } else if (isOption(a, QLatin1String("--known-hosts"))) {
            o.knownHosts = optionValue(arguments, i);
            if (o.knownHosts.isEmpty())
                return failed(QStringLiteral("option '--known-hosts' needs a file"));
        } else if (a == QLatin1String("--accept-new-host-key")) {
            o.acceptNewHostKey = true;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return failed(QStringLiteral("unknown option '%1'").arg(a));
        } else {
            operands.append(a);
        }
    }
    if (activeGiven && passiveGiven)
        return failed(QStringLiteral("use either --active or --passive, not both"));

    const bool mirror = o.verb == TessalyOptions::Verb::Mirror;
    if (o.reverse && !mirror)
        return failed(QStringLiteral("--reverse goes with mirror"));
    if (o.deleteExtra && !mirror)
        return failed(QStringLiteral("--delete goes with mirror"));
    if (o.resume && (mirror || o.verb == TessalyOptions::Verb::List))
        return failed(QStringLiteral("--resume goes with get and put"));
    if (o.parallel == 0)
        o.parallel = mirror ? TessalyOptions::kMirrorParallel : 1;

    // Which operand is the address, which the local side.
    QString url;
    switch (o.verb) {
    case TessalyOptions::Verb::List:
        if (operands.size() != 1)
            return failed(QStringLiteral("ls takes one address"));
        url = operands[0];
        break;
    case TessalyOptions::Verb::Get:
        if (operands.isEmpty() || operands.size() > 2)
            return failed(QStringLiteral("get takes an address and, if you like, where to save it"));
        url = operands[0];
        o.local = operands.value(1);
        break;
    case TessalyOptions::Verb::Put:
        if (operands.size() != 2)
            return failed(QStringLiteral("put takes a local file and an address"));
        o.local = operands[0];
        url = operands[1];
        break;
    case TessalyOptions::Verb::Mirror:
        if (operands.size() != 2)
            return failed(o.reverse ? QStringLiteral("mirror --reverse takes a local folder and an address")
                                    : QStringLiteral("mirror takes an address and a local folder"));
        url = operands[o.reverse ? 1 : 0];
        o.local = operands[o.reverse ? 0 : 1];
        break;
    }
    if (o.local.isEmpty() && o.verb != TessalyOptions::Verb::Get && o.verb != TessalyOptions::Verb::List)
        return failed(QStringLiteral("the local file or folder is empty"));
    QString why;
    const auto address = FtpAddress::parse(url, &why);
    if (!address)
        return failed(why);
    o.address = *address;
    if (o.verb == TessalyOptions::Verb::Get && o.address.namesFolder)
        return failed(QStringLiteral("get needs the address of a file, not of a folder (mirror takes folders)"));
    if (o.address.sftp && (activeGiven || passiveGiven || !o.caCertificates.isEmpty()))
        return failed(QStringLiteral("--active, --passive and --ca-certificate go with ftp:// and ftps://, not sftp://"));
    if (!o.address.sftp && (!o.identity.isEmpty() || !o.knownHosts.isEmpty() || o.acceptNewHostKey))
        return failed(QStringLiteral("--identity, --known-hosts and --accept-new-host-key go with sftp://"));
    if (!o.address.sftp && !o.address.user.isEmpty() && !o.address.hasPassword && o.passwordFile.isEmpty())
        return failed(QStringLiteral("the address names the user '%1' but no password: put it in the address "
                                     "(ftp://USER:PASSWORD@HOST/) or give --password-file FILE")
                          .arg(o.address.user));
    o.mode = TessalyOptions::Mode::Run;
    return o;
}

bool readPasswordFile(TessalyOptions& options, QString* why)
{
    if (options.passwordFile.isEmpty())
        return true;
    QFile file(options.passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the password file %1 cannot be read: %2").arg(options.passwordFile, file.errorString());
        return false;
    }
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    options.address.password = QString::fromUtf8(line);
    options.address.hasPassword = true;
    if (options.address.user.isEmpty() && !options.address.sftp)
        options.address.user = QStringLiteral("anonymous");
    return true;
}

}  // namespace harbel::tessaly
