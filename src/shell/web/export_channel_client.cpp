// Build tool: writes the web channel's page-side client, which Qt keeps as a
// resource inside its library, to the file named on the command line. The
// controller page bundles it, since the page's policy runs no script that is
// not served from the page's own assets.

#include <cstdio>

#include <QFile>
#include <QWebChannel>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: export-channel-client <output file>\n");
        return 2;
    }
    // Makes sure the library that holds the resource is loaded.
    QWebChannel channel;
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the web channel client is not among Qt's resources\n");
        return 1;
    }
    QByteArray bytes = client.readAll();
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
